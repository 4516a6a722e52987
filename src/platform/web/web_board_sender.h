// SPDX-License-Identifier: MIT
// Sends the daily records kept beside the lists in the browser's storage to the board
// that served the page, while the player agrees to it on the page: at start, whenever a
// game keeps a new record, and half a minute after a try that did not go through. Only
// then does it read the storage: while nothing waits, the game's polls cost it nothing.
// One post at a time goes on in the browser while the game plays; the game only ever
// looks at how it went, at its polls. A record goes away once the board has answered for
// it, with its place or with a refusal for good; no answer, or a busy board, keeps it for
// the next try. Nothing else is sent: the record and the name the player typed.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "scores/daily_records.h"

namespace nimbo {

class WebBoardSender {
 public:
  // Sends the records kept now, a new one among them, as soon as the player agrees.
  void SendNow() { LookAgainAt(0); }
  // What the board said of the record ("place 3 of 17", "refused"), or nothing yet.
  std::string AnswerFor(const std::string& id) const;
  // Takes in the answer of the post that went on, and starts the next one when due. Done
  // at the game's polls, outside any hold of the storage.
  void Look();

 private:
  void TakeAnswer(int status, double place, double of);
  // The storage is read for what is kept at the latest then.
  void LookAgainAt(std::int64_t micros);

  // When the storage is read next for what is kept; nothing while all is sent, as far as
  // this tab knows. At start at once.
  std::optional<std::int64_t> next_look_micros_ = 0;
  std::vector<PendingRecord> to_send_;
  // The post that goes on, for the first of to_send_; 0 for none.
  int ticket_ = 0;
  std::map<std::string, std::string> answers_;
};

}  // namespace nimbo
