/*
 * Posts a demo's text to a hall over HTTP and turns the answer into a message and an exit status.
 * SendDemo splits the URL into an origin for the client and a path for the request, then picks the
 * fields it shows out of the answer with JsonValue. A refusal and a hall that gives no answer have
 * statuses of their own.
 */
#include "tools/replay/send.h"

#include <httplib.h>

#include <cstdio>
#include <optional>
#include <string_view>

#include "demo/script.h"

namespace kk::replay {
namespace {

constexpr int kRefusedStatus = 65;
constexpr int kUnreachableStatus = 69;
constexpr int kUsageStatus = 64;
constexpr int kTimeoutSeconds = 30;

// The value of "key" in the hall's flat JSON answer: a string's text (its
// \" and \\ undone, other escapes left as they are) or a number's digits.
std::string JsonValue(std::string_view json, std::string_view key) {
  // The colon must follow the key directly, and the value the colon. For place in
  // {"place":3,"score":40} the result is 3; a missing key, or a value that begins with neither a
  // quote nor a digit, gives an empty text.
  const std::string quoted = "\"" + std::string(key) + "\":";
  const std::size_t at = json.find(quoted);
  if (at == std::string_view::npos) return {};
  std::string_view rest = json.substr(at + quoted.size());
  if (rest.starts_with('"')) {
    std::string text;
    for (std::size_t n = 1; n < rest.size() && rest[n] != '"'; ++n) {
      const bool plain =
          rest[n] == '\\' && n + 1 < rest.size() && (rest[n + 1] == '"' || rest[n + 1] == '\\');
      // Stepping over the backslash also moves n past an escaped quote, so the loop does not take
      // it for the end of the string.
      text += rest[plain ? ++n : n];
    }
    return text;
  }
  std::size_t end = 0;
  while (end < rest.size() && rest[end] >= '0' && rest[end] <= '9') ++end;
  return std::string(rest.substr(0, end));
}

}  // namespace

int SendDemo(const std::string& url, const std::string& demo) {
  // "http://host:port" and the path the hall is under.
  const std::size_t schemeEnd = url.find("://");
  const bool web = url.starts_with("http://") || url.starts_with("https://");
  if (!web || schemeEnd == std::string::npos) {
    std::fprintf(stderr,
                 "kipinakisa-replay: --send takes a hall's http:// or https:// URL, not %s\n",
                 QuoteForMessage(url).c_str());
    return kUsageStatus;
  }
  // The 3 steps over "://". A URL with the path /hall posts to /hall/api/demos, one without a path
  // to /api/demos.
  const std::size_t pathStart = url.find('/', schemeEnd + 3);
  const std::string origin = url.substr(0, pathStart);
  std::string path = pathStart == std::string::npos ? "/" : url.substr(pathStart);
  if (!path.ends_with('/')) path += '/';
  path += "api/demos";

  httplib::Client client(origin);
  // Each limit covers its own phase, so a slow exchange can last longer than 30 seconds in all.
  client.set_connection_timeout(kTimeoutSeconds);
  client.set_read_timeout(kTimeoutSeconds);
  client.set_write_timeout(kTimeoutSeconds);
  const httplib::Result answer = client.Post(path.c_str(), demo, "text/plain; charset=utf-8");
  // True only when no HTTP answer came; an error status from the hall goes on to the checks below.
  if (!answer) {
    std::fprintf(stderr, "kipinakisa-replay: cannot reach the hall at %s: %s\n",
                 QuoteForMessage(origin, 200).c_str(), httplib::to_string(answer.error()).c_str());
    return kUnreachableStatus;
  }
  const std::string& body = answer->body;
  if (answer->status == 200 || answer->status == 201) {
    const std::string id = JsonValue(body, "id");
    std::printf("%s the hall: place %s, %s points under %s (%s%s)\n",
                answer->status == 201 ? "Kept in" : "Already in", JsonValue(body, "place").c_str(),
                JsonValue(body, "score").c_str(), QuoteForMessage(JsonValue(body, "name")).c_str(),
                origin.c_str(), (path + "/" + id).c_str());
    return std::fflush(stdout) == 0 ? 0 : 74;
  }
  std::string reason = JsonValue(body, "error");
  if (reason.empty()) reason = "HTTP " + std::to_string(answer->status);
  std::fprintf(stderr, "kipinakisa-replay: the hall refused the demo: %s\n",
               QuoteForMessage(reason, 300).c_str());
  return kRefusedStatus;
}

}  // namespace kk::replay
