// SPDX-License-Identifier: MIT
#include "sending/daily_sending.h"

#include <algorithm>

#include "scores/daily_records.h"

namespace nimbo {

DailySending::DailySending(const std::optional<std::string>& board) {
  if (board) sender_.emplace(*board);
}

DailyRun DailySending::RunOf(std::int64_t day) {
  DailyRun daily;
  daily.runner = DailyRunnerOf(day);
  daily.record_kept = [this](const PendingRecord& record) {
    kept_.push_back(record.id);
    if (sender_) sender_->SendNow();
  };
  daily.board_answer = [this](const std::string& id) { return sender_ ? sender_->AnswerFor(id) : std::string(); };
  return daily;
}

bool DailySending::AwaitAnswers(std::chrono::milliseconds most) {
  std::vector<std::string> ids = kept_;
  for (const PendingRecord& record : PendingDailyRecords()) ids.push_back(record.id);
  if (!sender_) return ids.empty();
  const auto give_up = std::chrono::steady_clock::now() + most;
  for (const std::string& id : ids) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(give_up - std::chrono::steady_clock::now());
    if (sender_->AwaitAnswerFor(id, std::max(left, std::chrono::milliseconds(0))).empty()) return false;
  }
  return true;
}

}  // namespace nimbo
