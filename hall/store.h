// Where the hall keeps its entries: SQLite in its data folder by default,
// PostgreSQL for several halls sharing one table. Every statement is a
// prepared one with its values bound.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kk::hall {

struct Entry {
  int64_t id = 0;
  std::string name;  // code page 437, as typed in the game
  int score = 0;
  std::string submitted;  // UTC, "YYYY-MM-DD HH:MM:SS"
};

struct Added {
  int64_t id = 0;
  int place = 0;      // 1 for the best score; equal scores by their order of arrival
  bool fresh = true;  // false when the same demo was in the hall already
};

class Store {
 public:
  virtual ~Store() = default;
  // Keeps the demo with its best game, once: the same demo again gives the
  // entry it already has. `digest` names the demo's text.
  virtual Added Add(const std::string& digest, const std::string& demo, const std::string& name,
                    int score) = 0;
  virtual std::vector<Entry> Top(int count) = 0;
  virtual std::optional<std::string> Demo(int64_t id) = 0;
};

// The store of --data DIR (hall.sqlite3 there), or of a postgresql:// URL.
std::unique_ptr<Store> OpenSqliteStore(const std::string& file);
std::unique_ptr<Store> OpenPostgresStore(const std::string& url);

}  // namespace kk::hall
