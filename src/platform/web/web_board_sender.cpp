// SPDX-License-Identifier: MIT
#include "platform/web/web_board_sender.h"

#include <emscripten.h>

#include <cmath>
#include <cstdio>
#include <functional>

#include "game/game_record.h"
#include "platform/services.h"
#include "platform/web/page.h"
#include "platform/web/page_board.h"

namespace nimbo {
namespace {

constexpr std::int64_t kRetryEveryMicros = 30'000'000;
// Another tab holds the storage for a few milliseconds to save; the game waits no longer
// than this at one of its polls for it, and the sender tries again a second later.
constexpr std::int64_t kStorageWaitMicros = 100'000;
constexpr std::int64_t kBusyStorageRetryMicros = 1'000'000;

std::int64_t NowMicros() { return web::MicrosOfPageMs(emscripten_get_now()); }

// Under the hold of the storage, so that records other tabs kept are seen, and a record
// sent is gone from IndexedDB too.
bool UnderStorageHold(const std::function<void()>& work) {
  StorageHold storage;
  if (!storage.Take(kStorageWaitMicros)) return false;
  work();
  storage.Keep();
  return true;
}

}  // namespace

std::string WebBoardSender::AnswerFor(const std::string& id) const {
  const auto found = answers_.find(id);
  return found == answers_.end() ? std::string() : found->second;
}

void WebBoardSender::Look() {
  if (ticket_ != 0) {
    double place = 0;
    double of = 0;
    const int status = nimbo_board_result(ticket_, &place, &of);
    if (status == 0) return;
    ticket_ = 0;
    TakeAnswer(status, place, of);
  }
  const std::int64_t now = NowMicros();
  const bool look_due = next_look_micros_ && now >= *next_look_micros_;
  if (to_send_.empty() && !look_due) return;
  if (nimbo_board_agreed() == 0) {
    // What is kept goes as soon as the player agrees again.
    to_send_.clear();
    LookAgainAt(now);
    return;
  }
  if (to_send_.empty()) {
    next_look_micros_.reset();
    if (!UnderStorageHold([this] { to_send_ = PendingDailyRecords(); })) LookAgainAt(now + kBusyStorageRetryMicros);
  }
  if (to_send_.empty()) return;
  const PendingRecord& next = to_send_.front();
  ticket_ = nimbo_board_post(next.name.c_str(), HexOf(next.bytes).c_str());
}

void WebBoardSender::LookAgainAt(std::int64_t micros) {
  if (!next_look_micros_ || micros < *next_look_micros_) next_look_micros_ = micros;
}

void WebBoardSender::TakeAnswer(int status, double place, double of) {
  if (!BoardAnswerStays(status)) {
    // This one and the rest wait for the next try.
    to_send_.clear();
    LookAgainAt(NowMicros() + kRetryEveryMicros);
    return;
  }
  const PendingRecord record = to_send_.front();
  to_send_.erase(to_send_.begin());
  if (status < 300) {
    answers_[record.id] = PlaceOnBoard(std::llround(place), std::llround(of));
  } else {
    answers_[record.id] = "refused";
    std::fprintf(stderr, "Pluck the Nimbo: the board refused the record of a daily game (%d)\n", status);
  }
  // Where the storage is busy the record stays, goes again at the next try, and the board
  // counts it once.
  if (!UnderStorageHold([&record] { ForgetDailyRecord(record); })) LookAgainAt(NowMicros() + kRetryEveryMicros);
}

}  // namespace nimbo
