// SPDX-License-Identifier: MIT
// Measures the world board on this machine: how many records one core verifies a second
// (each played again with the game's code), and for a real nimbo-board on SQLite and on
// PostgreSQL how many posts it accepts a second from many players at once, how long a
// post takes (median and 99th percentile) and how much memory the board holds.
//
//   board_bench [records, 2000 unless given] [senders, 8 unless given]
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "game/daily_runner.h"
#include "game/game_record.h"
#include "replay/record_replay.h"
#include "sending/http_exchange.h"
#include "support/child_process.h"
#include "support/daily_games.h"
#include "support/postgres_cluster.h"

namespace nimbo {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string StatusLine(pid_t pid, const std::string& key) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(key + ":", 0) == 0) return line.substr(key.size() + 1);
  }
  return "?";
}

void VerifyRate(const std::vector<RecordedDailyGame>& games, std::int64_t today) {
  const auto start = Clock::now();
  for (const RecordedDailyGame& game : games) {
    if (!VerifyDailyRecord(game.bytes, today, 10.0).refusal.empty()) std::fprintf(stderr, "board_bench: a record was refused\n");
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::size_t bytes = 0;
  long long passes = 0;
  for (const RecordedDailyGame& game : games) {
    bytes += game.bytes.size();
    passes += game.record.passes;
  }
  const auto records = static_cast<double>(games.size());
  std::printf("replays verified on one core: %.0f a second (%zu records, %.0f bytes and %.0f passes each on average)\n",
              records / seconds, games.size(), static_cast<double>(bytes) / records, static_cast<double>(passes) / records);
}

void PostRate(const char* store, const std::string& database, const fs::path& folder,
              const std::vector<RecordedDailyGame>& games, int senders) {
  testing::ChildProcess board(testing::ChildProcess::Start{
      {NIMBO_BOARD, "--database", database, "--port", "0", "--posts-per-second", "1000000"}, folder, {}});
  if (!board.WaitForOutputText("\n")) {
    std::fprintf(stderr, "board_bench: the board did not start: %s\n", board.Errors().c_str());
    return;
  }
  const std::string said = board.Output();
  const std::string address = "http://127.0.0.1:" + said.substr(said.rfind(':') + 1, said.find('\n') - said.rfind(':') - 1);
  std::atomic<std::size_t> next{0};
  std::atomic<int> accepted{0};
  std::mutex mutex;
  std::vector<double> latencies;
  const auto start = Clock::now();
  std::vector<std::thread> threads;
  for (int sender = 0; sender < senders; ++sender) {
    threads.emplace_back([&] {
      for (std::size_t game; (game = next++) < games.size();) {
        // Each record from a player of its own, so that no address's limit is met.
        HttpRequest request;
        request.method = "POST";
        request.url = address + "/api/runs";
        request.body = "{\"name\":\"P" + std::to_string(game) + "\",\"record\":\"" + HexOf(games[game].bytes) + "\"}";
        request.source_address = "127.1." + std::to_string(game / 250) + "." + std::to_string(1 + game % 250);
        request.timeout_ms = 30'000;
        const auto sent = Clock::now();
        const HttpAnswer answer = Exchange(request);
        const double took = std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
        if (answer.status == 201) ++accepted;
        std::lock_guard lock(mutex);
        latencies.push_back(took);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::sort(latencies.begin(), latencies.end());
  const auto at = [&](double share) { return latencies[static_cast<std::size_t>(share * static_cast<double>(latencies.size() - 1))]; };
  std::printf("%s: %d of %zu posts accepted, %.0f a second from %d senders; a post takes %.2f ms (median), %.2f ms (99th "
              "percentile); the board's memory: peak%s, now%s\n",
              store, accepted.load(), games.size(), accepted / seconds, senders, at(0.5), at(0.99),
              StatusLine(board.Pid(), "VmHWM").c_str(), StatusLine(board.Pid(), "VmRSS").c_str());
}

}  // namespace
}  // namespace nimbo

int main(int argc, char** argv) {
  using namespace nimbo;
  const int count = argc > 1 ? std::atoi(argv[1]) : 2000;
  const int senders = argc > 2 ? std::atoi(argv[2]) : 8;
  if (count <= 0 || senders <= 0) {
    std::fprintf(stderr, "usage: board_bench [records] [senders]\n");
    return 2;
  }
  const std::int64_t today = DayOfUnixSeconds(static_cast<std::int64_t>(std::time(nullptr)));
  std::vector<RecordedDailyGame> games;
  for (int hand = 0; hand < count; ++hand) {
    games.push_back(PlayRecordedDailyGame(DailyRunnerOf(today), {.seed = 1000u + static_cast<unsigned>(hand),
                                                                 .start_time_of_day = 30'000.0 + hand}));
  }
  VerifyRate(games, today);
  std::string pattern = (fs::temp_directory_path() / "nimbo-board-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return 1;
  const fs::path folder = pattern;
  PostRate("SQLite", (folder / "board.db").string(), folder, games, senders);
  PostgresCluster& cluster = PostgresCluster::Shared();
  if (cluster.Fault().empty()) {
    PostRate("PostgreSQL", cluster.NewDatabase(), folder, games, senders);
  } else {
    std::printf("PostgreSQL: not measured: %s\n", cluster.Fault().c_str());
  }
  cluster.Stop();
  fs::remove_all(folder);
  return 0;
}
