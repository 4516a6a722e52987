// SPDX-License-Identifier: MIT
// The runs in PostgreSQL, through libpqxx, so that several boards behind one address can
// share them: the database orders the runs as it accepts them (a sequence), and a run is
// committed (and, with PostgreSQL's default synchronous_commit, on the disk) before the
// board answers. One connection the board's threads take turns on, opened again once
// when the server has dropped it.
#include <mutex>
#include <pqxx/pqxx>

#include "board/board_store.h"
#include "game/game_record.h"

namespace nimbo::board {
namespace {

constexpr char kSchema[] =
    "CREATE TABLE IF NOT EXISTS runs ("
    "  id TEXT PRIMARY KEY,"
    "  day BIGINT NOT NULL,"
    "  name TEXT NOT NULL,"
    "  seconds INTEGER NOT NULL,"
    "  record BYTEA NOT NULL,"
    "  accepted BIGSERIAL NOT NULL);"
    "CREATE INDEX IF NOT EXISTS runs_by_day ON runs (day, seconds, accepted);";
// Boards starting together make the tables one after another.
constexpr char kSchemaLock[] = "SELECT pg_advisory_xact_lock(1314)";

class PostgresStore : public Store {
  // Runs the action on the connection, and once more on a new one when the server had
  // dropped the old.
  template <typename Action>
  auto Retried(Action action) {
    std::lock_guard lock(mutex_);
    try {
      return action();
    } catch (const pqxx::broken_connection&) {
      connection_.emplace(address_);
      return action();
    }
  }

  // A read that fails answers as if there were nothing: the board stays up, and the log
  // of the database says why.
  template <typename Action>
  auto Read(Action action) -> decltype(action(std::declval<pqxx::nontransaction&>())) {
    try {
      return Retried([&] {
        pqxx::nontransaction read(*connection_);
        return action(read);
      });
    } catch (const std::exception&) {
      return {};
    }
  }

 public:
  explicit PostgresStore(const std::string& address) : address_(address), connection_(address) {}

  Standing Add(const Run& run, bool& added, std::string& fault) override {
    added = false;
    try {
      return Retried([&] {
        pqxx::work work(*connection_);
        const pqxx::result inserted = work.exec_params(
            "INSERT INTO runs (id, day, name, seconds, record) VALUES ($1, $2, $3, $4, decode($5, 'hex')) "
            "ON CONFLICT (id) DO NOTHING",
            run.id, run.day, run.name, run.seconds, HexOf(run.record));
        work.commit();
        added = inserted.affected_rows() == 1;
        pqxx::nontransaction read(*connection_);
        return StandingOf(read, run.id);
      });
    } catch (const std::exception& error) {
      fault = std::string("the run could not be stored: ") + error.what();
      return {};
    }
  }

  std::optional<Standing> Find(const std::string& id) override {
    Standing standing = Read([&](pqxx::nontransaction& read) { return StandingOf(read, id); });
    if (standing.id.empty()) return std::nullopt;
    return standing;
  }

  std::vector<Standing> Top(std::int64_t day, int count) override {
    return Read([&](pqxx::nontransaction& read) {
      std::vector<Standing> top;
      const int of = CountOf(read, day);
      for (const auto& row : read.exec_params(sql::kTop, day, count)) {
        top.push_back({row[0].as<std::string>(), day, row[1].as<std::string>(), row[2].as<int>(),
                       static_cast<int>(top.size()) + 1, of});
      }
      return top;
    });
  }

  int RunsOf(std::int64_t day) override {
    return Read([&](pqxx::nontransaction& read) { return CountOf(read, day); });
  }
  std::vector<DaySummary> DaysBefore(std::int64_t day, int count) override { return Days(sql::kDaysBefore, day, count); }
  std::vector<DaySummary> BestDays(int count) override { return Days(sql::kBestDays, 0, count); }

  void MakeSchema() {
    pqxx::work work(*connection_);
    work.exec(kSchemaLock);
    work.exec(kSchema);
    work.commit();
  }

 private:
  static int CountOf(pqxx::nontransaction& read, std::int64_t day) {
    return read.exec_params(sql::kRunsOfDay, day)[0][0].as<int>();
  }

  static Standing StandingOf(pqxx::nontransaction& read, const std::string& id) {
    Standing standing;
    const pqxx::result run = read.exec_params(sql::kRunById, id);
    if (run.empty()) return standing;
    standing.id = id;
    standing.day = run[0][0].as<std::int64_t>();
    standing.name = run[0][1].as<std::string>();
    standing.seconds = run[0][2].as<int>();
    const auto accepted = run[0][3].as<std::int64_t>();
    standing.place = read.exec_params(sql::kRunsAhead, standing.day, standing.seconds, accepted)[0][0].as<int>() + 1;
    standing.of = CountOf(read, standing.day);
    return standing;
  }

  std::vector<DaySummary> Days(const char* sql, std::int64_t day, int count) {
    return Read([&](pqxx::nontransaction& read) {
      std::vector<DaySummary> days;
      for (const auto& row : read.exec_params(sql, day, count)) {
        days.push_back({row[0].as<std::int64_t>(), row[1].as<int>(), row[2].as<int>(), row[3].as<std::string>()});
      }
      return days;
    });
  }

  std::string address_;
  std::optional<pqxx::connection> connection_;
  std::mutex mutex_;
};

}  // namespace

std::unique_ptr<Store> OpenPostgresStore(const std::string& address, std::string& fault) {
  try {
    auto store = std::make_unique<PostgresStore>(address);
    store->MakeSchema();
    return store;
  } catch (const std::exception& error) {
    // The address may hold a password: only the database's words are told.
    fault = std::string("the PostgreSQL database cannot be used: ") + error.what();
    return nullptr;
  }
}

}  // namespace nimbo::board
