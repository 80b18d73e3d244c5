// kipinakisa-hall: a shared table of demos whose every score was replayed
// from the demo's keys. One command starts it on SQLite in its data folder;
// --database postgresql://... lets several halls share one table.
#include <httplib.h>
#include <openssl/evp.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <variant>

#include "demo/script.h"
#include "hall/command_line.h"
#include "hall/pages.h"
#include "hall/store.h"
#include "hall/verify.h"

namespace kk::hall {
namespace {

constexpr int kUsageStatus = 64;
constexpr int kCannotStartStatus = 69;
// Limits the body twice, in the server's own reading and again in Submit, and lies far below what
// ParseScript would accept.
constexpr std::size_t kMaxDemoBytes = 256 * 1024;
constexpr int kDefaultTop = 10;
// Bounds n in /api/top and sets the length of the page. The error text for n names the 100 by
// hand.
constexpr int kMaxTop = 100;
// The 32 digest bytes become 64 lowercase digits, the high half of each byte first: 0xA7 gives
// "a7". The exact bytes count, so one added blank gives another digest.
std::string Sha256Hex(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
  std::string hex;
  constexpr char kHex[] = "0123456789abcdef";
  for (unsigned int n = 0; n < length; ++n) {
    hex += kHex[digest[n] >> 4];
    hex += kHex[digest[n] & 15];
  }
  return hex;
}

// Each address's demos a minute, as a bucket that fills at that rate.
class RateLimit {
 public:
  // The options allow no rate below 1; with 0 no bucket would ever hold a whole token.
  explicit RateLimit(int perMinute) : perMinute_(perMinute) {}

  // Whether the address may send one more now.
  bool Take(const std::string& address) {
    const auto now = std::chrono::steady_clock::now();
    const std::lock_guard lock(mutex_);
    // The walk over all buckets is left until the map is large, so ordinary requests do not pay
    // for it. It comes before the lookup, as it may erase the very bucket looked for.
    if (buckets_.size() > kMaxAddresses) Forget(now);
    // A new address starts with a full bucket and may send a whole minute's demos at once. For a
    // known address try_emplace changes nothing.
    auto [it, added] = buckets_.try_emplace(address, Bucket{double(perMinute_), now});
    Bucket& bucket = it->second;
    Refill(bucket, now);
    // With a rate of 6, six quick demos empty the bucket and the seventh is refused; ten seconds
    // later 10 / 60 * 6 gives one token back. A refusal costs no token, and fractions are kept.
    if (bucket.tokens < 1) return false;
    bucket.tokens -= 1;
    return true;
  }

 private:
  struct Bucket {
    double tokens;
    std::chrono::steady_clock::time_point at;
  };
  static constexpr std::size_t kMaxAddresses = 100000;

  void Refill(Bucket& bucket, std::chrono::steady_clock::time_point now) const {
    const double minutes = std::chrono::duration<double>(now - bucket.at).count() / 60;
    // The cap keeps idle time from adding up: after an hour a rate of 6 still allows 6 at once,
    // not 360.
    bucket.tokens = std::min<double>(perMinute_, bucket.tokens + minutes * perMinute_);
    bucket.at = now;
  }
  // Full buckets say nothing a fresh one would not.
  void Forget(std::chrono::steady_clock::time_point now) {
    for (auto it = buckets_.begin(); it != buckets_.end();) {
      Refill(it->second, now);
      // Erasing invalidates the iterator, so the loop goes on from the one erase returns and has
      // no step of its own.
      it = it->second.tokens >= perMinute_ ? buckets_.erase(it) : std::next(it);
    }
  }

  const int perMinute_;
  // Guards buckets_, since the server calls the handlers from several threads.
  std::mutex mutex_;
  std::map<std::string, Bucket> buckets_;
};

// The game of a verified demo the hall keeps: the best that took a row, as
// only such a game has a name typed for it.
const replay::GameResult* BestNamedGame(const replay::Script& demo) {
  // Points into the demo's results, so it holds only as long as the demo does. With scores 40 (row
  // 0), 30 (row 2) and 30 (row 5) it is the first 30: an equal score does not replace an earlier
  // one. Null when no game took a row.
  const replay::GameResult* best = nullptr;
  for (const replay::GameResult& game : demo.results) {
    if (game.row != 0 && (best == nullptr || game.score > best->score)) best = &game;
  }
  return best;
}

void Reply(httplib::Response& response, int status, const std::string& json) {
  response.status = status;
  response.set_content(json, "application/json");
}

// Answers the requests from the store, the checker and the rate limit that all handler threads
// share. The handlers capture this object, so it has to live for as long as the server listens.
class Hall {
 public:
  // The checks' folder is the "tmp" that MakeDataFolder has prepared. The number of cores may be
  // reported as 0, which would let no check ever start, hence at least 1.
  Hall(const HallOptions& options, std::unique_ptr<Store> store)
      : options_(options),
        store_(std::move(store)),
        verifier_(std::filesystem::path(options.data) / "tmp",
                  std::chrono::seconds(options.verifySeconds)),
        rate_(options.rate),
        checks_(std::max(1u, std::thread::hardware_concurrency())) {}

  void Route(httplib::Server& server) {
    server.set_payload_max_length(kMaxDemoBytes);
    // The header and the body go out as they are written, not a delayed ACK later.
    server.set_tcp_nodelay(true);
    // In seconds: a client that stalls gives its worker thread back.
    server.set_read_timeout(10);
    server.set_write_timeout(10);
    // With nosniff a browser keeps to the declared type, so a demo sent as plain text is not taken
    // for a page.
    server.set_default_headers(
        {{"X-Content-Type-Options", "nosniff"}, {"Content-Security-Policy", "default-src 'none'"}});
    server.Post("/api/demos", [this](const httplib::Request& request, httplib::Response& response) {
      Submit(request, response);
    });
    server.Get("/api/top", [this](const httplib::Request& request, httplib::Response& response) {
      int count = kDefaultTop;
      if (request.has_param("n")) {
        // Out of range is an error rather than cut to fit: 0, 101 and an empty n all give 400, and
        // only a missing n means 10.
        const std::optional<int> n = WholeNumber(request.get_param_value("n"), 1, kMaxTop);
        if (!n) return Reply(response, 400, ErrorJson("n is a whole number 1 to 100"));
        count = *n;
      }
      Reply(response, 200, TopJson(store_->Top(count)));
    });
    // At most 18 digits, so the number stays below the 64-bit limit and stoll cannot throw. A
    // longer one matches no route.
    server.Get(R"(/api/demos/(\d{1,18}))", [this](const httplib::Request& request,
                                                  httplib::Response& response) {
      const std::optional<std::string> demo = store_->Demo(std::stoll(request.matches[1].str()));
      if (!demo) return Reply(response, 404, ErrorJson("no such demo"));
      response.set_content(*demo, "text/plain; charset=utf-8");
    });
    server.Get("/", [this](const httplib::Request&, httplib::Response& response) {
      response.set_content(HallPage(store_->Top(kMaxTop), options_.site),
                           "text/html; charset=utf-8");
    });
    if (!options_.siteFiles.empty()) ServeSite(server);
    // An exception from a handler, such as the store's, ends here: its text goes to the log, and
    // the client learns only that the hall failed.
    server.set_exception_handler(
        [](const httplib::Request&, httplib::Response& response, std::exception_ptr error) {
          std::string what = "unknown";
          try {
            std::rethrow_exception(error);
          } catch (const std::exception& e) {
            what = e.what();
          } catch (...) {
          }
          std::fprintf(stderr, "kipinakisa-hall: %s\n", replay::QuoteForMessage(what, 300).c_str());
          Reply(response, 500, ErrorJson("the hall failed to answer"));
        });
  }

 private:
  // The browser game beside the hall, on its origin, so that its page can
  // fetch the demos it watches and send the games played. Its page runs its
  // own scripts and program, and nothing from elsewhere.
  void ServeSite(httplib::Server& server) {
    // A folder, as the start made sure.
    server.set_mount_point(options_.site, options_.siteFiles);
    // Browsers compile a module while it is still loading only when it has this type.
    server.set_file_extension_and_mimetype_mapping("wasm", "application/wasm");
    // In place of the hall's own policy, which allows nothing of the kind.
    const std::string site = options_.site;
    server.set_post_routing_handler(
        [site](const httplib::Request& request, httplib::Response& response) {
          // With the site at /play/, a good reply for /play/index.html gets the wider policy,
          // while the hall's own page, its API and error replies keep the strict one.
          if (response.status >= 300 || !request.path.starts_with(site)) return;
          // Headers may repeat, and a browser enforces every policy it is sent: with the strict
          // one left in, the game's scripts would stay blocked.
          response.headers.erase("Content-Security-Policy");
          response.set_header("Content-Security-Policy",
                              "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; "
                              "img-src 'self' data:");
        });
  }

  // Goes from the cheapest test to the dearest, so that a replay is run only for a demo that
  // parses, has its starting table and has a game worth keeping.
  void Submit(const httplib::Request& request, httplib::Response& response) {
    // Taken before the demo is looked at, so refused and malformed ones count towards the rate
    // too.
    if (!rate_.Take(request.remote_addr)) {
      // A minute is enough at any rate: even at 1 a minute, one token is back by then.
      response.set_header("Retry-After", "60");
      return Reply(response, 429, ErrorJson("too many demos from this address; try later"));
    }
    if (request.body.size() > kMaxDemoBytes) {
      return Reply(response, 413, ErrorJson("a demo is at most 256 KB"));
    }
    const replay::ScriptParse parsed = replay::ParseScript(request.body);
    if (const auto* error = std::get_if<replay::ScriptError>(&parsed)) {
      return Reply(
          response, 400,
          ErrorJson("not a demo: line " + std::to_string(error->line) + ": " + error->message));
    }
    const replay::Script& demo = std::get<replay::Script>(parsed);
    if (demo.table.empty()) {
      return Reply(response, 400, ErrorJson("not a demo: no starting table"));
    }
    // Points into `parsed`, which stays alive until the reply is written.
    const replay::GameResult* best = BestNamedGame(demo);
    if (best == nullptr) {
      return Reply(response, 422, ErrorJson("no game of the demo took a row: no name to keep"));
    }
    Verdict verdict;
    {
      // As many checks at once as there are cores; the others wait.
      checks_.acquire();
      // The check gets the body as it was sent, the same bytes that are hashed and stored below.
      verdict = verifier_.Check(request.body);
      checks_.release();
    }
    if (!verdict.verified) return Reply(response, 422, ErrorJson(verdict.reason));
    // The name and score are read from the demo's own text, so nothing reaches the store before
    // the verdict.
    const Added added = store_->Add(Sha256Hex(request.body), request.body, best->name, best->score);
    // 201 for a fresh entry and 200 otherwise, with the same fields. The JSON is put together by
    // hand, so the name is first turned from code page 437 into UTF-8 and then quoted.
    Reply(response, added.fresh ? 201 : 200,
          "{\"id\":" + std::to_string(added.id) + ",\"place\":" + std::to_string(added.place) +
              ",\"name\":" + JsonString(NameUtf8(best->name)) + ",\"score\":" +
              std::to_string(best->score) + ",\"new\":" + (added.fresh ? "true" : "false") + "}\n");
  }

  // A reference: the caller's options have to outlive the hall.
  const HallOptions& options_;
  std::unique_ptr<Store> store_;
  Verifier verifier_;
  RateLimit rate_;
  std::counting_semaphore<> checks_;
};

// The data folder and its folder for the checks, emptied of a run's leftovers.
std::string MakeDataFolder(const std::string& data) {
  // Each step runs only if the one before succeeded, so `failure` holds the first error. A data
  // folder that exists already is no error.
  std::error_code failure;
  const std::filesystem::path checks = std::filesystem::path(data) / "tmp";
  std::filesystem::create_directories(data, failure);
  // Removes only "tmp"; the SQLite table beside it stays.
  if (!failure) std::filesystem::remove_all(checks, failure);
  if (!failure) std::filesystem::create_directory(checks, failure);
  if (!failure) {
    // Replaces the permissions whole: the owner may do everything, others nothing.
    std::filesystem::permissions(checks, std::filesystem::perms::owner_all, failure);
  }
  // The longer limit lets a long path show in full, where the usual 40 bytes would cut it.
  return failure ? "cannot make " + replay::QuoteForMessage(data, 4096) + ": " + failure.message()
                 : std::string();
}

// Prepares the folder, the table, the signals and the port in turn, and returns a start failure's
// status before any request is taken. Otherwise it stays in the listening call until a signal
// stops the server.
int Serve(const HallOptions& options) {
  if (const std::string problem = MakeDataFolder(options.data); !problem.empty()) {
    std::fprintf(stderr, "kipinakisa-hall: %s\n", problem.c_str());
    return kCannotStartStatus;
  }
  std::unique_ptr<Store> store;
  try {
    store = options.database.empty()
                ? OpenSqliteStore((std::filesystem::path(options.data) / "hall.sqlite3").string())
                : OpenPostgresStore(options.database);
  } catch (const std::exception& error) {
    // A connection's message may hold its password: say only where it failed.
    std::fprintf(stderr, "kipinakisa-hall: cannot open the table: %s\n",
                 options.database.empty() ? error.what() : "the PostgreSQL connection failed");
    return kCannotStartStatus;
  }

  // SIGTERM and SIGINT stop the server from a thread of their own.
  sigset_t stopping;
  sigemptyset(&stopping);
  sigaddset(&stopping, SIGTERM);
  sigaddset(&stopping, SIGINT);
  // Threads inherit the mask, so this comes before the server's and the stopper's are started. In
  // a thread that did not block them, the signals would end the process at once.
  pthread_sigmask(SIG_BLOCK, &stopping, nullptr);
  // Writing to a connection the client has closed then gives an error instead of ending the
  // process.
  signal(SIGPIPE, SIG_IGN);

  std::error_code noFolder;
  // The error code keeps a failed lookup from throwing; a folder that cannot be examined counts as
  // missing.
  if (!options.siteFiles.empty() && !std::filesystem::is_directory(options.siteFiles, noFolder)) {
    std::fprintf(stderr, "kipinakisa-hall: no site folder %s\n",
                 replay::QuoteForMessage(options.siteFiles, 300).c_str());
    return kCannotStartStatus;
  }
  httplib::Server server;
  Hall hall(options, std::move(store));
  hall.Route(server);
  int port = options.port;
  // With 0 the system picks a free port and the call returns it. A failure of either kind of
  // binding ends up as a negative port.
  if (port == 0) {
    port = server.bind_to_any_port(options.listen);
  } else if (!server.bind_to_port(options.listen, port)) {
    port = -1;
  }
  if (port < 0) {
    std::fprintf(stderr, "kipinakisa-hall: cannot listen on %s port %d: %s\n",
                 replay::QuoteForMessage(options.listen).c_str(), options.port,
                 std::strerror(errno));
    return kCannotStartStatus;
  }
  std::thread stopper([&server, stopping] {
    int which = 0;
    sigwait(&stopping, &which);
    server.stop();
  });
  // Detached, since a thread still waiting for a signal could not be joined if listening ended for
  // another reason.
  stopper.detach();
  // Names the port really bound, which with --port 0 is known only now.
  std::fprintf(stderr, "kipinakisa-hall: listening on http://%s:%d/\n", options.listen.c_str(),
               port);
  std::fflush(stderr);
  // Returns once the stopper has called stop, so an asked-for end gives status 0.
  server.listen_after_bind();
  return 0;
}

}  // namespace
}  // namespace kk::hall

int main(int argc, char** argv) {
  using namespace kk::hall;
  // Tested ahead of the options, whose table does not have it and would refuse it. The last
  // argument is raised to at least 1, which is also what a text without digits gives.
  if (argc == 4 && std::string_view(argv[1]) == "--verify-demo") {
    return VerifyDemoMain(argv[2], std::max(1, std::atoi(argv[3])));
  }
  const ParsedHallOptions parsed =
      ParseHallOptions(std::span<const char* const>(argv + 1, static_cast<std::size_t>(argc - 1)));
  if (!parsed.error.empty()) {
    std::fprintf(stderr, "kipinakisa-hall: %s\n%s", parsed.error.c_str(), HallUsage().c_str());
    return kUsageStatus;
  }
  const HallOptions& options = parsed.options;
  if (options.help) {
    std::fputs(HallHelp().c_str(), stdout);
    // Output is buffered, so a full disk may show only at the flush; the status then tells a
    // script that the text is incomplete.
    return std::fflush(stdout) == 0 ? 0 : 74;
  }
  if (options.version) {
    std::fputs("kipinakisa-hall " KK_VERSION "\n", stdout);
    return std::fflush(stdout) == 0 ? 0 : 74;
  }
  // The options live in `parsed` until main returns, which covers the reference the hall keeps.
  return Serve(options);
}
