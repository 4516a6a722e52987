// SPDX-License-Identifier: MIT
#include "sending/board_sender.h"

#include <chrono>
#include <cstdio>

#include "scores/daily_records.h"
#include "game/game_record.h"
#include "sending/http_exchange.h"

namespace nimbo {
namespace {

constexpr auto kRetryEvery = std::chrono::seconds(30);
constexpr int kPostTimeoutMs = 5000;
constexpr char kRunsPath[] = "/api/runs";

}  // namespace

BoardSender::BoardSender(std::string address) : address_(std::move(address)) {
  while (!address_.empty() && address_.back() == '/') address_.pop_back();
  thread_ = std::thread([this] { Run(); });
}

BoardSender::~BoardSender() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void BoardSender::SendNow() {
  {
    std::lock_guard lock(mutex_);
    send_now_ = true;
  }
  wake_.notify_all();
}

std::string BoardSender::AnswerFor(const std::string& id) { return AwaitAnswerFor(id, std::chrono::milliseconds(0)); }

std::string BoardSender::AwaitAnswerFor(const std::string& id, std::chrono::milliseconds most) {
  std::unique_lock lock(mutex_);
  answered_.wait_for(lock, most, [&] { return answers_.count(id) > 0; });
  const auto found = answers_.find(id);
  return found == answers_.end() ? std::string() : found->second;
}

void BoardSender::Run() {
  std::unique_lock lock(mutex_);
  while (!stop_) {
    send_now_ = false;
    lock.unlock();
    SendPending();
    lock.lock();
    wake_.wait_for(lock, kRetryEvery, [this] { return stop_.load() || send_now_; });
  }
}

void BoardSender::SendPending() {
  for (const PendingRecord& record : PendingDailyRecords()) {
    if (stop_) return;
    HttpRequest request;
    request.method = "POST";
    request.url = address_ + kRunsPath;
    request.body = "{\"name\":" + JsonString(record.name) + ",\"record\":\"" + HexOf(record.bytes) + "\"}";
    request.timeout_ms = kPostTimeoutMs;
    request.cancel = &stop_;
    const HttpAnswer answer = Exchange(request);
    if (!BoardAnswerStays(answer.status)) return;
    std::string said;
    if (answer.status < 300) {
      said = PlaceOnBoard(JsonNumberOf(answer.body, "place"), JsonNumberOf(answer.body, "of"));
    } else {
      const std::string why = JsonStringOf(answer.body, "error");
      said = "refused";
      std::fprintf(stderr, "Pluck the Nimbo: the board refused the record of a daily game: %s\n", why.c_str());
    }
    ForgetDailyRecord(record);
    {
      std::lock_guard lock(mutex_);
      answers_[record.id] = said;
    }
    answered_.notify_all();
  }
}

}  // namespace nimbo
