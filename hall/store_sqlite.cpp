/*
 * Keeps the hall's entries in one SQLite file, over a single connection that all threads share.
 * Each public call locks the mutex, prepares its statement, binds the values, steps through the
 * rows and copies out what it needs. Statement wraps that cycle and turns SQLite errors into
 * exceptions. The lock is declared before the statements, so they are finalized before it is
 * released.
 */
#include <sqlite3.h>

#include <mutex>
#include <stdexcept>

#include "hall/store.h"

namespace kk::hall {
namespace {

constexpr const char* kSchema =
    "PRAGMA journal_mode=WAL;"
    "CREATE TABLE IF NOT EXISTS entries ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " digest TEXT NOT NULL UNIQUE,"
    " name BLOB NOT NULL,"
    " score INTEGER NOT NULL,"
    " submitted TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%S','now')),"
    " demo TEXT NOT NULL);"
    "CREATE INDEX IF NOT EXISTS entries_by_score ON entries (score DESC, id);";

// One statement, finalized when it goes out of scope.
class Statement {
 public:
  // When this throws, the destructor does not run, but a failed prepare leaves no statement to
  // finalize.
  Statement(sqlite3* db, const char* sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr) != SQLITE_OK) Fail();
  }
  ~Statement() { sqlite3_finalize(statement_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Positions count from 1 here, while the columns read by Int and Text count from 0.
  // SQLITE_TRANSIENT makes SQLite take its own copy, so the string may go away before Step.
  Statement& Bind(int at, const std::string& text) {
    if (sqlite3_bind_text(statement_, at, text.data(), static_cast<int>(text.size()),
                          SQLITE_TRANSIENT) != SQLITE_OK) {
      Fail();
    }
    return *this;
  }
  Statement& BindBlob(int at, const std::string& bytes) {
    if (sqlite3_bind_blob(statement_, at, bytes.data(), static_cast<int>(bytes.size()),
                          SQLITE_TRANSIENT) != SQLITE_OK) {
      Fail();
    }
    return *this;
  }
  Statement& Bind(int at, int64_t value) {
    if (sqlite3_bind_int64(statement_, at, value) != SQLITE_OK) Fail();
    return *this;
  }
  // True while a row is there.
  bool Step() {
    const int result = sqlite3_step(statement_);
    if (result != SQLITE_ROW && result != SQLITE_DONE) Fail();
    return result == SQLITE_ROW;
  }
  int64_t Int(int column) const { return sqlite3_column_int64(statement_, column); }
  std::string Text(int column) const {
    // Read as a blob with its length, so zero bytes in a name survive. SQLite gives a null pointer
    // for an empty blob as well as for NULL, and both become an empty string. The copy matters, as
    // the pointer holds only until the next step.
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement_, column));
    return bytes == nullptr
               ? std::string()
               : std::string(bytes,
                             static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)));
  }

 private:
  [[noreturn]] void Fail() const { throw std::runtime_error(sqlite3_errmsg(db_)); }

  sqlite3* db_;
  sqlite3_stmt* statement_ = nullptr;
};

class SqliteStore final : public Store {
 public:
  explicit SqliteStore(const std::string& file) {
    if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
      // A failed open can still leave a handle that holds the message. The text is copied before
      // the close, and the close is done here because a constructor that throws gets no destructor
      // call.
      const std::string message = db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory";
      sqlite3_close(db_);
      throw std::runtime_error(file + ": " + message);
    }
    // Set before the schema runs, so that making the table also waits up to 5 seconds for a lock
    // another process holds.
    sqlite3_busy_timeout(db_, 5000);
    char* error = nullptr;
    if (sqlite3_exec(db_, kSchema, nullptr, nullptr, &error) != SQLITE_OK) {
      const std::string message = error != nullptr ? error : "cannot make the table";
      sqlite3_free(error);
      sqlite3_close(db_);
      throw std::runtime_error(file + ": " + message);
    }
  }
  ~SqliteStore() override { sqlite3_close(db_); }

  Added Add(const std::string& digest, const std::string& demo, const std::string& name,
            int score) override {
    const std::lock_guard lock(mutex_);
    Statement insert(db_,
                     "INSERT INTO entries (digest, name, score, demo) VALUES (?, ?, ?, ?)"
                     " ON CONFLICT (digest) DO NOTHING");
    insert.Bind(1, digest).BindBlob(2, name).Bind(3, score).Bind(4, demo).Step();
    // Tells a new demo (1 row changed) from a repeated one (0). The count belongs to the
    // connection, so the mutex must be held from the insert to here.
    const bool fresh = sqlite3_changes(db_) == 1;
    // The place is one more than the entries ahead. With scores 50, 40 and 40 under ids 1, 2 and
    // 3, id 3 has one higher score and one earlier equal, so it places third.
    Statement find(db_,
                   "SELECT e.id, (SELECT count(*) FROM entries o WHERE o.score > e.score"
                   " OR (o.score = e.score AND o.id < e.id)) + 1"
                   " FROM entries e WHERE e.digest = ?");
    find.Bind(1, digest);
    if (!find.Step()) throw std::runtime_error("the entry just added is gone");
    return {find.Int(0), static_cast<int>(find.Int(1)), fresh};
  }

  std::vector<Entry> Top(int count) override {
    const std::lock_guard lock(mutex_);
    Statement top(db_,
                  "SELECT id, name, score, submitted FROM entries"
                  " ORDER BY score DESC, id LIMIT ?");
    // SQLite takes a negative limit as no limit at all.
    top.Bind(1, count);
    std::vector<Entry> entries;
    while (top.Step()) {
      entries.push_back({top.Int(0), top.Text(1), static_cast<int>(top.Int(2)), top.Text(3)});
    }
    return entries;
  }

  std::optional<std::string> Demo(int64_t id) override {
    const std::lock_guard lock(mutex_);
    Statement demo(db_, "SELECT demo FROM entries WHERE id = ?");
    demo.Bind(1, id);
    if (!demo.Step()) return std::nullopt;
    return demo.Text(0);
  }

 private:
  sqlite3* db_ = nullptr;
  std::mutex mutex_;  // one connection for the server's threads
};

}  // namespace

std::unique_ptr<Store> OpenSqliteStore(const std::string& file) {
  return std::make_unique<SqliteStore>(file);
}

}  // namespace kk::hall
