// SPDX-License-Identifier: MIT
#include "board/board_server.h"

#include <httplib.h>

#include <ctime>
#include <nlohmann/json.hpp>

#include "board/board_page.h"
#include "game/daily_runner.h"
#include "game/game_record.h"
#include "platform/cp437.h"
#include "replay/record_replay.h"
#include "scores/high_scores.h"

namespace nimbo::board {
namespace {

using nlohmann::json;

constexpr int kTopCount = 10;
constexpr int kMostDaysAsked = 60;
constexpr int kDaysShown = 7;

void Answer(httplib::Response& response, int status, const json& body) {
  response.status = status;
  response.set_content(body.dump(), "application/json; charset=utf-8");
}

void Refuse(httplib::Response& response, int status, const std::string& why) { Answer(response, status, {{"error", why}}); }

// 1 to 10 characters that the game's screen can show, as the name entry takes them.
bool IsGameName(const std::string& name) {
  const std::string cp437 = Utf8ToCp437(name);
  return !cp437.empty() && cp437.size() <= static_cast<std::size_t>(kNameLength) && Cp437ToUtf8(cp437) == name;
}

json StandingJson(const Standing& standing) {
  return {{"id", standing.id},       {"date", DayIsoText(standing.day)}, {"name", standing.name},
          {"seconds", standing.seconds}, {"place", standing.place},      {"of", standing.of}};
}

json DaysJson(const std::vector<DaySummary>& days) {
  json list = json::array();
  for (const DaySummary& day : days) {
    list.push_back({{"date", DayIsoText(day.day)}, {"runs", day.runs}, {"best", day.best_seconds}, {"name", day.best_name}});
  }
  return {{"days", list}};
}

int CountOf(const httplib::Request& request) {
  if (!request.has_param("count")) return kDaysShown;
  const std::string text = request.get_param_value("count");
  if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos) return -1;
  const int count = std::stoi(text);
  return count >= 1 && count <= kMostDaysAsked ? count : -1;
}

}  // namespace

std::int64_t UtcToday() { return DayOfUnixSeconds(static_cast<std::int64_t>(std::time(nullptr))); }

BoardServer::BoardServer(Store& store, const Limits& limits, const std::string& site_folder, bool behind_proxy,
                         std::function<std::int64_t()> today)
    : store_(store),
      limits_(limits),
      behind_proxy_(behind_proxy),
      today_(std::move(today)),
      server_(std::make_unique<httplib::Server>()),
      posts_per_address_(limits.posts_per_address_per_second, limits.post_burst_per_address),
      posts_(limits.posts_per_second, limits.post_burst),
      requests_per_address_(limits.requests_per_address_per_second, limits.request_burst_per_address) {
  server_->set_payload_max_length(limits_.body_bytes);
  server_->set_read_timeout(5, 0);
  server_->set_write_timeout(5, 0);
  server_->set_keep_alive_max_count(20);
  if (!site_folder.empty()) server_->set_mount_point("/", site_folder);
  Routes();
}

BoardServer::~BoardServer() = default;

int BoardServer::Bind(const std::string& address, int port) {
  if (port == 0) return server_->bind_to_any_port(address);
  return server_->bind_to_port(address, port) ? port : -1;
}

void BoardServer::Serve() { server_->listen_after_bind(); }

void BoardServer::Stop() { server_->stop(); }

std::string BoardServer::SenderOf(const httplib::Request& request) const {
  const bool from_this_machine = request.remote_addr == "127.0.0.1" || request.remote_addr == "::1";
  if (!behind_proxy_ || !from_this_machine || !request.has_header("X-Forwarded-For")) return request.remote_addr;
  std::string forwarded = request.get_header_value("X-Forwarded-For");
  forwarded = forwarded.substr(forwarded.rfind(',') + 1);
  const std::size_t first = forwarded.find_first_not_of(' ');
  return first == std::string::npos ? request.remote_addr : forwarded.substr(first, forwarded.find_last_not_of(' ') - first + 1);
}

void BoardServer::Routes() {
  httplib::Server& server = *server_;
  server.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
    response.set_header("X-Content-Type-Options", "nosniff");
    if (!requests_per_address_.Take(SenderOf(request))) {
      Refuse(response, 429, "too many requests from this address: try again in a moment");
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  // The library's own refusals (a body over the limit, a bad request line) in the API's words.
  server.set_error_handler([](const httplib::Request&, httplib::Response& response) {
    if (!response.body.empty()) return;
    if (response.status == 413) Refuse(response, 413, "the request is larger than a record can be");
    else if (response.status == 404) Refuse(response, 404, "there is nothing at this address");
    else Refuse(response, response.status, "the request cannot be read");
  });

  server.Post("/api/runs", [this](const httplib::Request& request, httplib::Response& response) {
    // The address's own limit first: posts it was refused do not use up the whole board's.
    if (!posts_per_address_.Take(SenderOf(request))) {
      return Refuse(response, 429, "too many runs from this address: try again in a moment");
    }
    if (!posts_.Take("")) return Refuse(response, 429, "the board is busy: try again in a moment");
    const json body = json::parse(request.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) return Refuse(response, 400, "the body is not a JSON object");
    for (const auto& [key, value] : body.items()) {
      if (key != "name" && key != "record") return Refuse(response, 400, "the body holds \"" + key + "\", which no run has");
    }
    if (!body.contains("name") || !body["name"].is_string()) return Refuse(response, 400, "the body has no name");
    if (!body.contains("record") || !body["record"].is_string()) return Refuse(response, 400, "the body has no record");
    const std::string name = body["name"].get<std::string>();
    if (!IsGameName(name)) return Refuse(response, 400, "the name must be 1 to 10 characters that the game can show");
    std::string bytes;
    if (!BytesOfHex(body["record"].get<std::string>(), bytes)) {
      return Refuse(response, 400, "the record is malformed: it is not in hex digits");
    }
    const std::string id = RecordId(bytes);
    // A record sent again counts once: it gets its standing back, unplayed.
    if (const std::optional<Standing> known = store_.Find(id)) {
      json answer = StandingJson(*known);
      answer["accepted"] = true;
      answer["already"] = true;
      return Answer(response, 200, answer);
    }
    GameRecord header;
    if (DecodeRecord(bytes, header).empty() && header.passes > limits_.replay_passes) {
      return Refuse(response, 422, "the record is longer than an hour of play");
    }
    Verdict verdict;
    {
      std::lock_guard lock(replay_mutex_);
      verdict = VerifyDailyRecord(bytes, today_(), limits_.replay_cpu_seconds);
    }
    if (!verdict.refusal.empty()) return Refuse(response, verdict.malformed ? 400 : 422, verdict.refusal);
    bool added = false;
    std::string fault;
    const Standing standing = store_.Add({id, verdict.record.day, name, verdict.seconds, bytes}, added, fault);
    if (!fault.empty()) return Refuse(response, 503, fault);
    json answer = StandingJson(standing);
    answer["accepted"] = true;
    if (!added) answer["already"] = true;
    Answer(response, added ? 201 : 200, answer);
  });

  server.Get(R"(/api/days/(\d{4}-\d{2}-\d{2}))", [this](const httplib::Request& request, httplib::Response& response) {
    std::int64_t day = 0;
    if (!DayFromIsoText(request.matches[1], day)) return Refuse(response, 404, "there is no such day");
    const DailyRunner runner = DailyRunnerOf(day);
    json runs = json::array();
    for (const Standing& run : store_.Top(day, kTopCount)) {
      runs.push_back({{"place", run.place}, {"name", run.name}, {"seconds", run.seconds}});
    }
    Answer(response, 200,
           {{"date", DayIsoText(day)}, {"field", runner.field}, {"slowness", runner.slowness}, {"of", store_.RunsOf(day)},
            {"runs", runs}});
  });
  server.Get("/api/days", [this](const httplib::Request& request, httplib::Response& response) {
    std::int64_t before = today_() + 1;
    if (request.has_param("before") && !DayFromIsoText(request.get_param_value("before"), before)) {
      return Refuse(response, 400, "before must be a date such as 2026-12-21");
    }
    const int count = CountOf(request);
    if (count < 0) return Refuse(response, 400, "count must be a whole number from 1 to 60");
    Answer(response, 200, DaysJson(store_.DaysBefore(before, count)));
  });
  server.Get("/api/best-days", [this](const httplib::Request& request, httplib::Response& response) {
    const int count = CountOf(request);
    if (count < 0) return Refuse(response, 400, "count must be a whole number from 1 to 60");
    Answer(response, 200, DaysJson(store_.BestDays(count)));
  });
  server.Get(R"(/api/runs/([0-9a-f]{64}))", [this](const httplib::Request& request, httplib::Response& response) {
    const std::optional<Standing> standing = store_.Find(request.matches[1]);
    if (!standing) return Refuse(response, 404, "the board has no such run");
    Answer(response, 200, StandingJson(*standing));
  });
  server.Get("/api/today", [this](const httplib::Request&, httplib::Response& response) {
    Answer(response, 200, {{"date", DayIsoText(today_())}});
  });

  // The page and its script, under a policy that runs no script but its own.
  server.Get("/board", [](const httplib::Request&, httplib::Response& response) {
    response.set_header("Content-Security-Policy", "default-src 'self'; style-src 'self'; script-src 'self'");
    response.set_content(BoardPageHtml(), "text/html; charset=utf-8");
  });
  server.Get("/board.js", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(BoardPageScript(), "text/javascript; charset=utf-8");
  });
  server.Get("/board.css", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(BoardPageStyle(), "text/css; charset=utf-8");
  });
  server.Get("/", [](const httplib::Request&, httplib::Response& response) { response.set_redirect("/board"); });
}

}  // namespace nimbo::board
