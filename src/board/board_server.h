// SPDX-License-Identifier: MIT
// The board's HTTP side: the JSON API that takes a daily game's record with a name,
// plays it again before it believes it and answers the place earned, the day's top times,
// the days before and the best days, and where one run stands; its page; and, when
// asked, the game's own page from the same origin.
//
//   POST /api/runs          {"name": "Anna", "record": "<the record's bytes in hex>"}
//                           201 {"accepted":true,"id":..,"date":..,"seconds":..,"place":..,"of":..}
//                           200 the same with "already":true for a record sent before;
//                           4xx {"error": "why"}
//   GET /api/days/DATE      {"date","field","slowness","of","runs":[{"place","name","seconds"}]}
//   GET /api/days?before=DATE&count=N   {"days":[{"date","runs","best","name"}]}, latest first
//   GET /api/best-days?count=N          the same, the best winning times first
//   GET /api/runs/ID        the run's standing, or 404
//   GET /board              the board's page
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "board/board_store.h"
#include "board/rate_limit.h"

namespace httplib {
class Server;
struct Request;
}

namespace nimbo::board {

struct Limits {
  std::size_t body_bytes = 64 * 1024;
  // An hour of passes: no honest daily game comes near it.
  std::int32_t replay_passes = 144'000;
  double replay_cpu_seconds = 2.0;
  double posts_per_address_per_second = 2;
  double post_burst_per_address = 10;
  double posts_per_second = 200;
  double post_burst = 400;
  double requests_per_address_per_second = 50;
  double request_burst_per_address = 100;
};

// The day in UTC by this machine's clock: the only runner a board takes records of, with
// the day before's for games finished after midnight or sent late.
std::int64_t UtcToday();

class BoardServer {
 public:
  // Behind a proxy on this machine (TLS), the player's address is the last one the proxy
  // added to X-Forwarded-For; the proxy's own would put every player in one bucket.
  // `today` is the day the board takes as today: UtcToday, except in the tests.
  BoardServer(Store& store, const Limits& limits, const std::string& site_folder, bool behind_proxy,
              std::function<std::int64_t()> today = UtcToday);
  ~BoardServer();
  // Binds the address and port (0 for any free one); the port bound, or -1.
  int Bind(const std::string& address, int port);
  // Serves until Stop.
  void Serve();
  void Stop();

 private:
  void Routes();
  std::string SenderOf(const httplib::Request& request) const;

  Store& store_;
  Limits limits_;
  bool behind_proxy_;
  std::function<std::int64_t()> today_;
  std::unique_ptr<httplib::Server> server_;
  RateLimit posts_per_address_;
  RateLimit posts_;
  RateLimit requests_per_address_;
  // The game's code keeps one machine in global state, so replays take turns.
  std::mutex replay_mutex_;
};

}  // namespace nimbo::board
