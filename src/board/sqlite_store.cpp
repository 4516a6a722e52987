// SPDX-License-Identifier: MIT
// The runs in SQLite: one file, WAL, one connection the board's threads take turns on.
#include <sqlite3.h>

#include <mutex>

#include "board/board_store.h"

namespace nimbo::board {
namespace {

// Every value goes in through a bound parameter; no text of a request is ever part of
// the SQL itself.
class Statement {
 public:
  Statement(sqlite3* database, const char* sql) { sqlite3_prepare_v2(database, sql, -1, &statement_, nullptr); }
  ~Statement() { sqlite3_finalize(statement_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  Statement& Bind(int at, std::int64_t value) {
    sqlite3_bind_int64(statement_, at, value);
    return *this;
  }
  Statement& Bind(int at, const std::string& text) {
    sqlite3_bind_text(statement_, at, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Statement& BindBlob(int at, const std::string& bytes) {
    sqlite3_bind_blob(statement_, at, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
    return *this;
  }
  // SQLITE_ROW while there are rows, SQLITE_DONE at the end, or the error.
  int Step() { return statement_ == nullptr ? SQLITE_ERROR : sqlite3_step(statement_); }
  std::int64_t Number(int column) { return sqlite3_column_int64(statement_, column); }
  std::string Text(int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    return text == nullptr ? std::string() : std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)));
  }

 private:
  sqlite3_stmt* statement_ = nullptr;
};

constexpr const char* kSchema =
    "PRAGMA journal_mode=WAL;"
    // FULL: in WAL mode every commit is synced before it returns, so an accepted run
    // outlives a power cut as well as a killed board.
    "PRAGMA synchronous=FULL;"
    "CREATE TABLE IF NOT EXISTS runs ("
    "  id TEXT PRIMARY KEY,"
    "  day INTEGER NOT NULL,"
    "  name TEXT NOT NULL,"
    "  seconds INTEGER NOT NULL,"
    "  record BLOB NOT NULL,"
    "  accepted INTEGER NOT NULL);"
    "CREATE INDEX IF NOT EXISTS runs_by_day ON runs (day, seconds, accepted);";

class SqliteStore : public Store {
 public:
  explicit SqliteStore(sqlite3* database) : database_(database) {}
  ~SqliteStore() override { sqlite3_close(database_); }
  SqliteStore(const SqliteStore&) = delete;
  SqliteStore& operator=(const SqliteStore&) = delete;

  Standing Add(const Run& run, bool& added, std::string& fault) override;
  std::optional<Standing> Find(const std::string& id) override;
  std::vector<Standing> Top(std::int64_t day, int count) override;
  int RunsOf(std::int64_t day) override {
    std::lock_guard lock(mutex_);
    return CountOf(day);
  }
  std::vector<DaySummary> DaysBefore(std::int64_t day, int count) override { return Days(sql::kDaysBefore, day, count); }
  std::vector<DaySummary> BestDays(int count) override { return Days(sql::kBestDays, 0, count); }

 private:
  int CountOf(std::int64_t day);
  Standing StandingOf(const std::string& id);
  std::vector<DaySummary> Days(const char* sql, std::int64_t day, int count);

  sqlite3* database_;
  std::mutex mutex_;
};

}  // namespace

std::unique_ptr<Store> OpenSqliteStore(const std::string& file, std::string& fault) {
  sqlite3* database = nullptr;
  if (sqlite3_open_v2(file.c_str(), &database, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                      nullptr) != SQLITE_OK) {
    fault = "the database \"" + file + "\" cannot be opened: " + sqlite3_errmsg(database);
    sqlite3_close(database);
    return nullptr;
  }
  sqlite3_busy_timeout(database, 5000);
  char* error = nullptr;
  if (sqlite3_exec(database, kSchema, nullptr, nullptr, &error) != SQLITE_OK) {
    fault = "the database \"" + file + "\" cannot be used: " + (error != nullptr ? error : "unknown error");
    sqlite3_free(error);
    sqlite3_close(database);
    return nullptr;
  }
  return std::make_unique<SqliteStore>(database);
}

Standing SqliteStore::StandingOf(const std::string& id) {
  Standing standing;
  Statement run(database_, sql::kRunById);
  run.Bind(1, id);
  if (run.Step() != SQLITE_ROW) return standing;
  standing.id = id;
  standing.day = run.Number(0);
  standing.name = run.Text(1);
  standing.seconds = static_cast<int>(run.Number(2));
  Statement ahead(database_, sql::kRunsAhead);
  ahead.Bind(1, standing.day).Bind(2, standing.seconds).Bind(3, run.Number(3));
  if (ahead.Step() == SQLITE_ROW) standing.place = static_cast<int>(ahead.Number(0)) + 1;
  standing.of = CountOf(standing.day);
  return standing;
}

Standing SqliteStore::Add(const Run& run, bool& added, std::string& fault) {
  std::lock_guard lock(mutex_);
  // The order of acceptance breaks ties: one more than the latest, in the same statement.
  Statement insert(database_,
                   "INSERT INTO runs (id, day, name, seconds, record, accepted) "
                   "VALUES ($1, $2, $3, $4, $5, (SELECT COALESCE(MAX(accepted), 0) + 1 FROM runs)) "
                   "ON CONFLICT (id) DO NOTHING");
  insert.Bind(1, run.id).Bind(2, run.day).Bind(3, run.name).Bind(4, run.seconds).BindBlob(5, run.record);
  if (insert.Step() != SQLITE_DONE) {
    fault = std::string("the run could not be stored: ") + sqlite3_errmsg(database_);
    added = false;
    return {};
  }
  added = sqlite3_changes(database_) == 1;
  return StandingOf(run.id);
}

std::optional<Standing> SqliteStore::Find(const std::string& id) {
  std::lock_guard lock(mutex_);
  Standing standing = StandingOf(id);
  if (standing.id.empty()) return std::nullopt;
  return standing;
}

int SqliteStore::CountOf(std::int64_t day) {
  Statement count(database_, sql::kRunsOfDay);
  count.Bind(1, day);
  return count.Step() == SQLITE_ROW ? static_cast<int>(count.Number(0)) : 0;
}

std::vector<Standing> SqliteStore::Top(std::int64_t day, int count) {
  std::lock_guard lock(mutex_);
  std::vector<Standing> top;
  const int of = CountOf(day);
  Statement runs(database_, sql::kTop);
  runs.Bind(1, day).Bind(2, count);
  while (runs.Step() == SQLITE_ROW) {
    top.push_back({runs.Text(0), day, runs.Text(1), static_cast<int>(runs.Number(2)), static_cast<int>(top.size()) + 1, of});
  }
  return top;
}

std::vector<DaySummary> SqliteStore::Days(const char* sql, std::int64_t day, int count) {
  std::lock_guard lock(mutex_);
  std::vector<DaySummary> days;
  Statement summary(database_, sql);
  summary.Bind(1, day).Bind(2, count);
  while (summary.Step() == SQLITE_ROW) {
    days.push_back({summary.Number(0), static_cast<int>(summary.Number(1)), static_cast<int>(summary.Number(2)),
                    summary.Text(3)});
  }
  return days;
}

std::unique_ptr<Store> Store::Open(const std::string& database, std::string& fault) {
  if (database.rfind("postgresql://", 0) == 0 || database.rfind("postgres://", 0) == 0) {
    return OpenPostgresStore(database, fault);
  }
  return OpenSqliteStore(database, fault);
}

}  // namespace nimbo::board
