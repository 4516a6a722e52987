// SPDX-License-Identifier: MIT
// The board as it runs: a real nimbo-board on 127.0.0.1 with its SQLite file in a folder
// of the test's own, sent records of daily games the chasing player won today, forgeries
// of them, floods, and a kill in the middle of a stream of posts.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "game/daily_runner.h"
#include "game/game_record.h"
#include "scores/daily_records.h"
#include "sending/board_sender.h"
#include "sending/http_exchange.h"
#include "support/child_process.h"
#include "support/daily_games.h"
#include "support/postgres_cluster.h"

namespace nimbo {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::int64_t Today() { return DayOfUnixSeconds(static_cast<std::int64_t>(std::time(nullptr))); }

// Every test runs once on SQLite and once on PostgreSQL.
class BoardTest : public ::testing::TestWithParam<std::string> {
 protected:
  static void TearDownTestSuite() { PostgresCluster::Shared().Stop(); }

  void SetUp() override {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : name) c = c == '/' ? '-' : c;
    folder_ = fs::temp_directory_path() / ("nimbo-board-" + std::to_string(getpid()) + "-" + name);
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    if (GetParam() == "postgresql") {
      if (!PostgresCluster::Shared().Fault().empty()) GTEST_SKIP() << PostgresCluster::Shared().Fault();
      database_ = PostgresCluster::Shared().NewDatabase();
      ASSERT_FALSE(database_.empty()) << "createdb failed";
    } else {
      database_ = (folder_ / "board.db").string();
    }
    StartBoard();
  }
  void TearDown() override {
    board_.reset();
    fs::remove_all(folder_);
  }

  void StartBoard(int port = 0, bool behind_proxy = false, const std::string& site = "") {
    std::vector<std::string> arguments = {NIMBO_BOARD, "--database", database_, "--port", std::to_string(port)};
    if (behind_proxy) arguments.push_back("--behind-proxy");
    if (!site.empty()) arguments.insert(arguments.end(), {"--site", site});
    board_.emplace(testing::ChildProcess::Start{arguments, folder_, {}});
    ASSERT_TRUE(board_->WaitForOutputText("\n")) << board_->Errors();
    const std::string& said = board_->Output();
    const std::size_t colon = said.rfind(':');
    ASSERT_EQ(said.rfind("listening on http://127.0.0.1:", 0), 0u) << said;
    address_ = "http://127.0.0.1:" + said.substr(colon + 1, said.find('\n') - colon - 1);
  }

  HttpAnswer Get(const std::string& path, const std::string& from = "127.0.0.9") {
    HttpRequest request;
    request.url = address_ + path;
    request.source_address = from;
    return Exchange(request);
  }

  HttpAnswer PostBody(const std::string& body, const std::string& from, const std::string& forwarded_for = "") {
    HttpRequest request;
    if (!forwarded_for.empty()) request.headers.push_back("X-Forwarded-For: " + forwarded_for);
    request.method = "POST";
    request.url = address_ + "/api/runs";
    request.body = body;
    request.source_address = from;
    request.timeout_ms = 10'000;
    return Exchange(request);
  }

  HttpAnswer Post(const std::string& name, const std::string& bytes, const std::string& from = "127.0.0.1") {
    return PostBody(json{{"name", name}, {"record", HexOf(bytes)}}.dump(), from);
  }

  int RunsToday() {
    const HttpAnswer answer = Get("/api/days/" + DayIsoText(Today()));
    EXPECT_EQ(answer.status, 200) << answer.fault;
    return answer.status == 200 ? json::parse(answer.body)["of"].get<int>() : -1;
  }

  static RecordedDailyGame TodaysGame(unsigned hand) {
    return PlayRecordedDailyGame(DailyRunnerOf(Today()), {.seed = hand, .start_time_of_day = 36'000.0 + hand});
  }

  fs::path folder_;
  std::string database_;
  std::optional<testing::ChildProcess> board_;
  std::string address_;
};

TEST_P(BoardTest, RanksReplayedRunsAndCountsARecordSentTwiceOnce) {
  std::vector<RecordedDailyGame> games;
  for (unsigned hand = 1; hand <= 3; ++hand) games.push_back(TodaysGame(hand));
  std::vector<std::string> ids;
  for (std::size_t i = 0; i < games.size(); ++i) {
    const HttpAnswer answer = Post("Anna" + std::to_string(i), games[i].bytes, "127.0.0." + std::to_string(20 + i));
    ASSERT_EQ(answer.status, 201) << answer.fault << answer.body;
    const json said = json::parse(answer.body);
    EXPECT_TRUE(said["accepted"].get<bool>());
    EXPECT_EQ(said["id"], RecordId(games[i].bytes));
    EXPECT_EQ(said["seconds"].get<int>(), games[i].shown_seconds);
    EXPECT_EQ(said["of"].get<int>(), static_cast<int>(i) + 1);
    EXPECT_EQ(said["date"], DayIsoText(Today()));
    ids.push_back(said["id"]);
  }
  const HttpAnswer again = Post("Other", games[1].bytes, "127.0.0.30");
  ASSERT_EQ(again.status, 200) << again.body;
  EXPECT_TRUE(json::parse(again.body)["already"].get<bool>());
  EXPECT_EQ(json::parse(again.body)["name"], "Anna1");

  const json day = json::parse(Get("/api/days/" + DayIsoText(Today())).body);
  const DailyRunner runner = DailyRunnerOf(Today());
  EXPECT_EQ(day["field"].get<int>(), runner.field);
  EXPECT_EQ(day["slowness"].get<int>(), runner.slowness);
  EXPECT_EQ(day["of"].get<int>(), 3);
  ASSERT_EQ(day["runs"].size(), 3u);
  for (std::size_t place = 1; place < 3; ++place) {
    EXPECT_LE(day["runs"][place - 1]["seconds"].get<int>(), day["runs"][place]["seconds"].get<int>());
    EXPECT_EQ(day["runs"][place]["place"].get<std::size_t>(), place + 1);
  }
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const HttpAnswer standing = Get("/api/runs/" + ids[i]);
    ASSERT_EQ(standing.status, 200);
    const json said = json::parse(standing.body);
    const int place = said["place"].get<int>();
    EXPECT_EQ(day["runs"][static_cast<std::size_t>(place - 1)]["name"], "Anna" + std::to_string(i));
  }
  EXPECT_EQ(Get("/api/runs/" + std::string(64, 'a')).status, 404);
  const json days = json::parse(Get("/api/days?count=3").body);
  ASSERT_EQ(days["days"].size(), 1u);
  EXPECT_EQ(days["days"][0]["runs"].get<int>(), 3);
  EXPECT_EQ(days["days"][0]["best"], day["runs"][0]["seconds"]);
  EXPECT_EQ(json::parse(Get("/api/best-days").body)["days"][0]["name"], day["runs"][0]["name"]);
  EXPECT_EQ(Get("/api/days?count=1000").status, 400);
  EXPECT_EQ(Get("/api/days/2026-02-30").status, 404);
}

TEST_P(BoardTest, RefusesForgeriesWithTheirReasonAndStoresNothing) {
  const RecordedDailyGame game = TodaysGame(7);
  const auto forged = [&](void (*edit)(GameRecord&)) {
    GameRecord record = game.record;
    edit(record);
    return EncodeRecord(record);
  };
  const RecordedDailyGame other_day =
      PlayRecordedDailyGame(DailyRunnerOf(Today() - 5), {.seed = 7});
  struct Case {
    const char* what;
    std::string body;
    int status;
    const char* reason_starts;
  };
  const auto body = [](const std::string& name, const std::string& bytes) {
    return json{{"name", name}, {"record", HexOf(bytes)}}.dump();
  };
  const std::vector<Case> cases = {
      {"edited seconds", body("Eve", forged([](GameRecord& r) { r.seconds -= 1; })), 422, "the record's seconds were edited"},
      {"keys that never reach the runner", body("Eve", forged([](GameRecord& r) {
                                                  for (RecordedKey& key : r.keys) key.key = RecordedKeyKind::kOther;
                                                })),
       422, "the record's keys never reach the runner"},
      {"another date's record", body("Eve", other_day.bytes), 422, "the record is of "},
      {"another field's record", body("Eve", forged([](GameRecord& r) { r.field = (r.field + 1) % 5; })), 422,
       "the record is not played on the field"},
      {"another seed", body("Eve", forged([](GameRecord& r) { r.seed ^= 1; })), 422, "the record's seed is not"},
      {"another version", body("Eve", forged([](GameRecord& r) { r.rules = kRulesVersion + 1; })), 422,
       "the record was played by the rules of version"},
      {"a truncated record", body("Eve", game.bytes.substr(0, game.bytes.size() - 3)), 400, "the record is malformed"},
      {"a record in no hex", json{{"name", "Eve"}, {"record", "NMBR!"}}.dump(), 400, "the record is malformed"},
      {"a 10 MB record", body("Eve", std::string(10 << 20, 'x')), 413, "the request is larger"},
      {"malformed JSON", "{\"name\": \"Eve\", \"record\": ", 400, "the body is not a JSON object"},
      {"a JSON array", "[1, 2]", 400, "the body is not a JSON object"},
      {"no name", json{{"record", HexOf(game.bytes)}}.dump(), 400, "the body has no name"},
      {"an empty name", body("", game.bytes), 400, "the name must be"},
      {"a name of 11 characters", body("Abcdefghijk", game.bytes), 400, "the name must be"},
      {"a name with a control character", body("Ev\ne", game.bytes), 400, "the name must be"},
      {"a name the game cannot show", body("Eve\xe2\x82\xac", game.bytes), 400, "the name must be"},
      {"a key no run has", json{{"name", "Eve"}, {"record", HexOf(game.bytes)}, {"admin", true}}.dump(), 400,
       "the body holds \"admin\""},
  };
  int address = 40;
  for (const Case& test : cases) {
    const HttpAnswer answer = PostBody(test.body, "127.0.0." + std::to_string(address++));
    EXPECT_EQ(answer.status, test.status) << test.what << ": " << answer.fault << answer.body;
    const json said = json::parse(answer.body, nullptr, false);
    ASSERT_TRUE(said.is_object()) << test.what << ": " << answer.body;
    EXPECT_EQ(said["error"].get<std::string>().rfind(test.reason_starts, 0), 0u) << test.what << ": " << said["error"];
  }
  EXPECT_EQ(RunsToday(), 0);
  EXPECT_EQ(json::parse(Get("/api/days").body)["days"].size(), 0u);
  // The honest record still goes in afterwards.
  EXPECT_EQ(Post("Eve", game.bytes, "127.0.0.99").status, 201);
  EXPECT_EQ(RunsToday(), 1);
}

TEST_P(BoardTest, KeepsANameWithMarkupAsTextAndThePageShowsItAsText) {
  const RecordedDailyGame game = TodaysGame(9);
  const std::string name = "<b>x</b>&";
  ASSERT_EQ(Post(name, game.bytes).status, 201);
  const json day = json::parse(Get("/api/days/" + DayIsoText(Today())).body);
  EXPECT_EQ(day["runs"][0]["name"], name);
  const HttpAnswer answer = Get("/api/days/" + DayIsoText(Today()));
  EXPECT_EQ(answer.body.find("<b>"), answer.body.find("<b>x</b>&"));
  // The page itself holds no names: its script puts each in as text, and its policy runs
  // no script but its own.
  const HttpAnswer page = Get("/board");
  ASSERT_EQ(page.status, 200);
  EXPECT_EQ(page.body.find("<b>"), std::string::npos);
  const HttpAnswer script = Get("/board.js");
  ASSERT_EQ(script.status, 200);
  EXPECT_EQ(script.body.find("innerHTML"), std::string::npos);
  EXPECT_NE(script.body.find("createTextNode(name"), std::string::npos);
}

// With --site the game's own page comes from the board's origin, beside the board's page
// and its API.
TEST_P(BoardTest, ServesTheGamesPageFromTheSameOrigin) {
  const fs::path site = folder_ / "site";
  fs::create_directories(site);
  std::ofstream(site / "index.html") << "<!doctype html><title>the game</title>";
  board_.reset();
  StartBoard(0, false, site.string());
  const HttpAnswer page = Get("/");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.body, "<!doctype html><title>the game</title>");
  EXPECT_EQ(Get("/board").status, 200);
  EXPECT_EQ(Get("/api/days/" + DayIsoText(Today())).status, 200);
  EXPECT_EQ(Get("/nothing.js").status, 404);
  EXPECT_EQ(Get("/../board.db").status, 404);
}

// A thousand posts in about a second from one address: most are turned away before any
// replay, while a player at another address gets through at once.
TEST_P(BoardTest, LimitsAFloodFromOneAddressWhileAnotherGetsThrough) {
  const RecordedDailyGame flood_game = TodaysGame(11);
  const RecordedDailyGame other_game = TodaysGame(12);
  const std::string flood_body = json{{"name", "Flood"}, {"record", HexOf(flood_game.bytes)}}.dump();
  std::atomic<int> sent{0}, limited{0}, accepted{0};
  std::vector<std::thread> senders;
  const auto start = std::chrono::steady_clock::now();
  for (int thread = 0; thread < 8; ++thread) {
    senders.emplace_back([&] {
      for (int i = 0; i < 125; ++i) {
        const HttpAnswer answer = PostBody(flood_body, "127.0.0.1");
        ++sent;
        if (answer.status == 429) ++limited;
        if (answer.status == 201 || answer.status == 200) ++accepted;
      }
    });
  }
  HttpAnswer other;
  while (sent < 500) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  other = Post("Other", other_game.bytes, "127.0.0.2");
  for (std::thread& sender : senders) sender.join();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%d posts in %.2f s from one address: %d limited, %d taken\n", sent.load(), seconds, limited.load(),
              accepted.load());
  EXPECT_EQ(sent, 1000);
  EXPECT_GE(limited, 900);
  EXPECT_GE(accepted, 1);
  EXPECT_EQ(other.status, 201) << other.fault << other.body;
  EXPECT_EQ(RunsToday(), 2);
}

// Behind a TLS proxy on this machine every request comes from 127.0.0.1: the players are
// told apart by the address the proxy forwards for them.
TEST_P(BoardTest, BehindAProxyLimitsEachForwardedPlayer) {
  board_.reset();
  StartBoard(0, true);
  const RecordedDailyGame game = TodaysGame(31);
  const std::string body = json{{"name", "Pat"}, {"record", HexOf(game.bytes)}}.dump();
  int limited = 0;
  for (int i = 0; i < 30; ++i) limited += PostBody(body, "127.0.0.1", "10.1.2.3, 192.0.2.7").status == 429;
  EXPECT_GE(limited, 15);
  const HttpAnswer other = Post("Quinn", TodaysGame(32).bytes, "127.0.0.1");
  EXPECT_EQ(other.status, 201) << other.body;
  // Another sender's X-Forwarded-For is not believed: only the proxy's own is.
  limited = 0;
  for (int i = 0; i < 30; ++i) {
    limited += PostBody(body, "127.0.0.5", "192.0.2." + std::to_string(i)).status == 429;
  }
  EXPECT_GE(limited, 15);
}

// Posts from many players at once, the board killed with SIGKILL in the middle: after a
// restart on the same file every run it answered "accepted" is there, and none twice.
TEST_P(BoardTest, LosesNoAcceptedRunToAKill) {
  constexpr int kGames = 48;
  std::vector<RecordedDailyGame> games;
  for (int hand = 0; hand < kGames; ++hand) games.push_back(TodaysGame(100 + static_cast<unsigned>(hand)));
  std::mutex mutex;
  std::set<std::string> accepted;
  std::atomic<int> answered{0};
  std::mt19937 dice(static_cast<unsigned>(std::time(nullptr)));
  const int kill_after = 8 + static_cast<int>(dice() % 24);
  std::vector<std::thread> players;
  for (int thread = 0; thread < 4; ++thread) {
    players.emplace_back([&, thread] {
      for (int game = thread; game < kGames; game += 4) {
        const HttpAnswer answer =
            Post("P" + std::to_string(game), games[static_cast<std::size_t>(game)].bytes, "127.0.1." + std::to_string(game));
        ++answered;
        if (answer.status == 201) {
          std::lock_guard lock(mutex);
          accepted.insert(json::parse(answer.body)["id"]);
        }
      }
    });
  }
  while (answered < kill_after) std::this_thread::sleep_for(std::chrono::microseconds(200));
  kill(board_->Pid(), SIGKILL);
  for (std::thread& player : players) player.join();
  ASSERT_TRUE(board_->WaitForEnd());
  EXPECT_EQ(board_->ExitStatus(), 128 + SIGKILL);
  const std::size_t accepted_before_restart = accepted.size();
  EXPECT_GE(accepted_before_restart, static_cast<std::size_t>(kill_after / 2));
  EXPECT_LT(accepted_before_restart, static_cast<std::size_t>(kGames));
  StartBoard();
  for (const std::string& id : accepted) EXPECT_EQ(Get("/api/runs/" + id).status, 200) << id;
  const int stored = RunsToday();
  EXPECT_GE(stored, static_cast<int>(accepted_before_restart));
  // Everything sent again: the runs stored before count once, the rest are added now.
  int again_new = 0;
  for (int game = 0; game < kGames; ++game) {
    const HttpAnswer answer =
        Post("P" + std::to_string(game), games[static_cast<std::size_t>(game)].bytes, "127.0.2." + std::to_string(game));
    ASSERT_TRUE(answer.status == 200 || answer.status == 201) << answer.body;
    if (answer.status == 201) {
      ++again_new;
      EXPECT_EQ(accepted.count(json::parse(answer.body)["id"]), 0u);
    }
  }
  EXPECT_EQ(stored + again_new, kGames);
  EXPECT_EQ(RunsToday(), kGames);
}

// A port that nothing listens on now.
int FreePort() {
  const int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  close(probe);
  return ntohs(address.sin_port);
}

std::string AnswerWithin(BoardSender& sender, const std::string& id) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::string answer;
  while ((answer = sender.AnswerFor(id)).empty() && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return answer;
}

// The desktop's side: records kept by games while no board could be reached stay, go
// out at the next start once it can, and a record sent twice counts once.
TEST_P(BoardTest, TheGameSendsItsKeptRecordsOnceTheBoardCanBeReached) {
  const fs::path data = folder_ / "data";
  fs::create_directories(data);
  const fs::path was = fs::current_path();
  fs::current_path(data);
  std::vector<PendingRecord> kept(2);
  std::vector<RecordedDailyGame> games = {TodaysGame(21), TodaysGame(22)};
  // The records are kept as the game keeps them, under its machine's hold of the storage;
  // each game above played on a machine of its own that is gone now.
  VirtualBackend machine;
  UseBackend(machine);
  for (std::size_t i = 0; i < kept.size(); ++i) ASSERT_EQ(KeepDailyRecord("Zo\x84", games[i].bytes, kept[i]), "");
  EXPECT_EQ(kept[0].name, "Zo\u00e4");
  const int port = FreePort();
  const std::string address = "http://127.0.0.1:" + std::to_string(port);
  {
    BoardSender nobody_there(address);
    nobody_there.SendNow();
    EXPECT_EQ(nobody_there.AnswerFor(kept[0].id), "");
  }
  EXPECT_EQ(PendingDailyRecords().size(), 2u);
  board_.reset();
  StartBoard(port);
  {
    BoardSender next_start(address);
    const std::string first = AnswerWithin(next_start, kept[0].id);
    const std::string second = AnswerWithin(next_start, kept[1].id);
    // Each is told its place among the runs the board had when it arrived.
    EXPECT_EQ(first.rfind("place ", 0), 0u) << first;
    EXPECT_EQ(second.rfind("place ", 0), 0u) << second;
    EXPECT_EQ(std::set<std::string>({first.substr(first.size() - 4), second.substr(second.size() - 4)}),
              std::set<std::string>({"of 1", "of 2"}));
    EXPECT_TRUE(PendingDailyRecords().empty());
    PendingRecord again;
    ASSERT_EQ(KeepDailyRecord("Zo\x84", games[0].bytes, again), "");
    next_start.SendNow();
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!PendingDailyRecords().empty() && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(PendingDailyRecords().empty());
    EXPECT_EQ(next_start.AnswerFor(again.id).rfind("place ", 0), 0u);
    EXPECT_NE(next_start.AnswerFor(again.id).find(" of 2"), std::string::npos);
  }
  fs::current_path(was);
  EXPECT_EQ(RunsToday(), 2);
  const json day = json::parse(Get("/api/days/" + DayIsoText(Today())).body);
  EXPECT_EQ(day["runs"][0]["name"], "Zo\u00e4");
}

// A game killed on the result screen of a daily win, while no board could be reached,
// keeps its record beside the lists; the next start, with the board there, sends it. The
// game is the desktop's headless runner, as a process of its own.
TEST_P(BoardTest, AGameKilledAfterADailyWinSendsItsRecordAtTheNextStart) {
  const fs::path data = folder_ / "data";
  fs::create_directories(data);
  for (int field = 0; field < 5; ++field) {
    const std::string list = "highsc" + std::to_string(field) + ".dat";
    fs::copy_file(fs::path(NIMBO_SOURCE_DIR) / "assets" / list, data / list);
  }
  const auto script = [&](const std::string& name, const std::string& lines) {
    std::ofstream(folder_ / name) << lines;
    return (folder_ / name).string();
  };
  const std::string head = "daily " + DayIsoText(Today()) + "\nboard http://127.0.0.1:";
  // Far past any capture of the chase, on the result screen, which waits for Esc.
  const std::string won = script("won.script", head + std::to_string(FreePort()) + "\n0.5 key Esc\n1.0 key Enter\n1.5 key Esc\n"
                                 "3.5 key 1\n4.5 type Kim\n5.0 key Enter\n9 chase\n600 hold\n900 end\n");
  {
    testing::GameProcess game(data, {NIMBO_HEADLESS, won, "/dev/null"}, {});
    ASSERT_TRUE(game.WaitUntilHeld()) << game.Said();
    game.Signal(SIGKILL);
    EXPECT_EQ(game.Finish(), 128 + SIGKILL);
  }
  const auto records = [&] {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(data)) {
      if (entry.path().filename().string().rfind("daily-", 0) == 0) names.push_back(entry.path().filename());
    }
    return names;
  };
  ASSERT_EQ(records().size(), 1u) << "the won game's record is not kept";
  EXPECT_EQ(RunsToday(), 0);

  const std::string next = script("next.script", "board " + address_ + "\n1 wait-board\n2 end\n");
  testing::GameProcess again(data, {NIMBO_HEADLESS, next, "/dev/null"}, {});
  EXPECT_EQ(again.Finish(), 0) << again.Said();
  EXPECT_NE(again.Said().find("the board has answered"), std::string::npos) << again.Said();
  EXPECT_TRUE(records().empty());
  const json day = json::parse(Get("/api/days/" + DayIsoText(Today())).body);
  ASSERT_EQ(day["of"], 1) << day.dump();
  EXPECT_EQ(day["runs"][0]["name"], "Kim");
}

// A test that dies in the middle, by an abort, ctest's timeout or SIGKILL, leaves no
// PostgreSQL behind: the cluster's watchdog stops the server and removes its folder.
TEST(PostgresClusterTest, StopsWhenTheTestThatMadeItIsKilled) {
  int said[2];
  // Not handed on to the server, which would hold the pipe open for as long as it runs.
  ASSERT_EQ(pipe2(said, O_CLOEXEC), 0);
  const pid_t test = fork();
  ASSERT_GE(test, 0);
  if (test == 0) {
    close(said[0]);
    PostgresCluster cluster;
    std::string told = "fault " + cluster.Fault();
    if (cluster.Fault().empty()) {
      std::ifstream server(cluster.Folder() / "data" / "postmaster.pid");
      std::string pid;
      std::getline(server, pid);
      told = pid + " " + cluster.Folder().string();
    }
    told += "\n";
    if (write(said[1], told.data(), told.size()) < 0) _exit(1);
    raise(SIGKILL);
  }
  close(said[1]);
  std::string told;
  char buffer[512];
  for (ssize_t got; told.find('\n') == std::string::npos && (got = read(said[0], buffer, sizeof buffer)) > 0;) {
    told.append(buffer, static_cast<std::size_t>(got));
  }
  close(said[0]);
  int status = 0;
  ASSERT_EQ(waitpid(test, &status, 0), test);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << told;
  if (told.rfind("fault ", 0) == 0) GTEST_SKIP() << told.substr(6);
  const std::size_t space = told.find(' ');
  const pid_t server = static_cast<pid_t>(std::stol(told.substr(0, space)));
  const fs::path folder = told.substr(space + 1, told.size() - space - 2);
  ASSERT_GT(server, 0) << told;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  const auto server_gone = [server] { return kill(server, 0) != 0 && errno == ESRCH; };
  while ((!server_gone() || fs::exists(folder)) && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(server_gone()) << "the server " << server << " still runs";
  EXPECT_FALSE(fs::exists(folder)) << folder;
}

INSTANTIATE_TEST_SUITE_P(Stores, BoardTest, ::testing::Values("sqlite", "postgresql"),
                         [](const ::testing::TestParamInfo<std::string>& store) { return store.param; });

}  // namespace
}  // namespace nimbo
