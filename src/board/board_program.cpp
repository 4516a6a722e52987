// SPDX-License-Identifier: MIT
#include "board/board_program.h"

#include <getopt.h>
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "board/board_server.h"
#include "board/board_store.h"

namespace nimbo::board {
namespace {

constexpr char kUsage[] =
    "Usage: nimbo-board [OPTION]...\n"
    "The world board of Pluck the Nimbo's daily runner.\n"
    "\n"
    "  -h, --help            show this help and leave\n"
    "      --database FILE   keep the runs in this SQLite file (nimbo-board.db),\n"
    "                        or in PostgreSQL at a postgresql:// address\n"
    "      --listen ADDRESS  listen on this address (127.0.0.1)\n"
    "      --port PORT       listen on this port, 0 for any free one (8023)\n"
    "      --site DIR        serve the game's page from DIR at / as well\n"
    "      --posts-per-second N\n"
    "                        take at most N posts a second for the whole board\n"
    "                        (200); each address may send 2\n"
    "      --behind-proxy    take the player's address from X-Forwarded-For when a\n"
    "                        proxy on this machine (for TLS) forwards the request\n"
    "\n"
    "It takes the records of today's runner and of yesterday's, by this machine's\n"
    "clock in UTC.\n";

int Refuse(const std::string& why) {
  std::fprintf(stderr, "nimbo-board: %s\nTry 'nimbo-board --help' for more information.\n", why.c_str());
  return 2;
}

}  // namespace

int RunBoard(int argc, char* argv[], const std::function<std::int64_t()>& today) {
  std::string database = "nimbo-board.db";
  std::string address = "127.0.0.1";
  std::string site;
  int port = 8023;
  bool behind_proxy = false;
  Limits limits;
  enum { kDatabase = 256, kListen, kPort, kSite, kBehindProxy, kPostsPerSecond };
  const option options[] = {{"help", no_argument, nullptr, 'h'},
                            {"database", required_argument, nullptr, kDatabase},
                            {"listen", required_argument, nullptr, kListen},
                            {"port", required_argument, nullptr, kPort},
                            {"site", required_argument, nullptr, kSite},
                            {"behind-proxy", no_argument, nullptr, kBehindProxy},
                            {"posts-per-second", required_argument, nullptr, kPostsPerSecond},
                            {nullptr, 0, nullptr, 0}};
  opterr = 0;
  for (int result; (result = getopt_long(argc, argv, ":h", options, nullptr)) != -1;) {
    switch (result) {
      case 'h':
        std::fputs(kUsage, stdout);
        return 0;
      case kDatabase:
        database = optarg;
        break;
      case kListen:
        address = optarg;
        break;
      case kPort: {
        char* end = nullptr;
        const long value = std::strtol(optarg, &end, 10);
        if (*optarg == '\0' || *end != '\0' || value < 0 || value > 65535) return Refuse("the port must be 0 to 65535");
        port = static_cast<int>(value);
        break;
      }
      case kSite:
        site = optarg;
        if (!std::filesystem::is_directory(site)) return Refuse("\"" + site + "\" is not a folder");
        break;
      case kBehindProxy:
        behind_proxy = true;
        break;
      case kPostsPerSecond: {
        char* end = nullptr;
        const double value = std::strtod(optarg, &end);
        if (*optarg == '\0' || *end != '\0' || !(value >= 1 && value <= 1e6)) {
          return Refuse("the posts a second must be a number from 1 to 1000000");
        }
        limits.posts_per_second = value;
        limits.post_burst = 2 * value;
        break;
      }
      default:
        return Refuse(result == ':' ? "an option needs its value" : "unknown option");
    }
  }
  if (optind < argc) return Refuse(std::string("unexpected argument '") + argv[optind] + "'");
  std::string fault;
  const std::unique_ptr<Store> store = Store::Open(database, fault);
  if (!store) {
    std::fprintf(stderr, "nimbo-board: %s\n", fault.c_str());
    return 1;
  }
  BoardServer server(*store, limits, site, behind_proxy, today);
  const int bound = server.Bind(address, port);
  if (bound < 0) {
    std::fprintf(stderr, "nimbo-board: cannot listen on %s port %d\n", address.c_str(), port);
    return 1;
  }
  // SIGINT and SIGTERM end the serving from a thread of their own, outside any handler;
  // the threads that serve inherit the mask and never take them.
  sigset_t leave;
  sigemptyset(&leave);
  sigaddset(&leave, SIGINT);
  sigaddset(&leave, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &leave, nullptr);
  signal(SIGPIPE, SIG_IGN);
  std::thread([&server, leave] {
    int which = 0;
    sigwait(&leave, &which);
    server.Stop();
  }).detach();
  std::printf("listening on http://%s:%d\n", address.c_str(), bound);
  std::fflush(stdout);
  server.Serve();
  return 0;
}

}  // namespace nimbo::board
