/*
 * Keeps the hall's entries in a PostgreSQL table that several hall processes may use at once.
 * Opening the store makes the table over a short-lived connection; after that each call takes its
 * thread's own connection, with its statements prepared, and runs one transaction on it. No mutex
 * is needed, since threads share only the URL, which does not change. Failures come out as pqxx
 * exceptions, and a transaction that was not committed is rolled back.
 */
#include <mutex>
#include <pqxx/pqxx>
#include <vector>

#include "hall/store.h"

namespace kk::hall {
namespace {

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS entries ("
    " id BIGSERIAL PRIMARY KEY,"
    " digest TEXT NOT NULL UNIQUE,"
    " name BYTEA NOT NULL,"
    " score INTEGER NOT NULL,"
    " submitted TIMESTAMP NOT NULL DEFAULT (now() AT TIME ZONE 'UTC'),"
    " demo TEXT NOT NULL);"
    "CREATE INDEX IF NOT EXISTS entries_by_score ON entries (score DESC, id);";

// Where a score places among the entries: above it, the higher scores and
// the equal ones that came first.
constexpr const char* kPlace =
    "SELECT e.id, (SELECT count(*) FROM entries o WHERE o.score > e.score"
    " OR (o.score = e.score AND o.id < e.id)) + 1"
    " FROM entries e WHERE e.digest = $1";

// A connection for each of the server's threads, made on first use; every
// hall process has its own, and the database keeps them consistent.
class PostgresStore final : public Store {
 public:
  explicit PostgresStore(std::string url) : url_(std::move(url)) {
    pqxx::connection first(url_);
    // The lock taken in this transaction is held until the commit, so a second hall waits there
    // and then finds the table already made.
    pqxx::work schema(first);
    // Two halls starting together must not both make the table.
    schema.exec("SELECT pg_advisory_xact_lock(8643)");
    schema.exec(kSchema);
    schema.commit();
  }

  Added Add(const std::string& digest, const std::string& demo, const std::string& name,
            int score) override {
    pqxx::connection& connection = Connection();
    pqxx::work work(connection);
    // The name is code page 437, which need not be valid UTF-8, so it travels as binary to its
    // BYTEA column and not as text.
    const pqxx::binarystring bytes(name.data(), name.size());
    const pqxx::result inserted = work.exec_prepared("add", digest, bytes, score, demo);
    // Asked by digest, not by a returned id, because a repeated demo inserts nothing: its row is
    // then the earlier one, with the name and score it had.
    const pqxx::row place = work.exec_prepared1("place", digest);
    work.commit();
    return {place[0].as<int64_t>(), place[1].as<int>(), inserted.affected_rows() == 1};
  }

  std::vector<Entry> Top(int count) override {
    pqxx::connection& connection = Connection();
    pqxx::read_transaction work(connection);
    std::vector<Entry> entries;
    for (const pqxx::row& row : work.exec_prepared("top", count)) {
      const pqxx::binarystring name(row[1]);
      entries.push_back(
          {row[0].as<int64_t>(), name.str(), row[2].as<int>(), row[3].as<std::string>()});
    }
    return entries;
  }

  std::optional<std::string> Demo(int64_t id) override {
    pqxx::connection& connection = Connection();
    pqxx::read_transaction work(connection);
    const pqxx::result found = work.exec_prepared("demo", id);
    if (found.empty()) return std::nullopt;
    return found[0][0].as<std::string>();
  }

 private:
  pqxx::connection& Connection() {
    // One per thread, opened again once it is found closed. Prepared statements belong to a
    // connection, so each new one must prepare all four before use.
    thread_local std::unique_ptr<pqxx::connection> connection;
    if (!connection || !connection->is_open()) {
      connection = std::make_unique<pqxx::connection>(url_);
      connection->prepare("add",
                          "INSERT INTO entries (digest, name, score, demo) VALUES ($1, $2, $3, $4)"
                          " ON CONFLICT (digest) DO NOTHING");
      connection->prepare("place", kPlace);
      // The order matches the rule in kPlace, so a row's position here agrees with the place Add
      // gives. The format gives the date the shape that Entry promises.
      connection->prepare("top",
                          "SELECT id, name, score, to_char(submitted, 'YYYY-MM-DD HH24:MI:SS')"
                          " FROM entries ORDER BY score DESC, id LIMIT $1");
      connection->prepare("demo", "SELECT demo FROM entries WHERE id = $1");
    }
    return *connection;
  }

  std::string url_;
};

}  // namespace

std::unique_ptr<Store> OpenPostgresStore(const std::string& url) {
  return std::make_unique<PostgresStore>(url);
}

}  // namespace kk::hall
