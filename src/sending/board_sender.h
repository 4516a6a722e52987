// SPDX-License-Identifier: MIT
// Sends the daily records kept beside the lists to the board the player agreed to, on a
// thread of its own, so that play never waits for the network: at start, whenever a game
// keeps a new record, and again every half minute while any is left. A record goes away
// once the board has answered for it, with its place or with a refusal for good; a board
// that cannot be reached, is busy or fails keeps it for the next try. Nothing else is
// sent: the record and the name the player typed.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace nimbo {

class BoardSender {
 public:
  explicit BoardSender(std::string address);
  BoardSender(const BoardSender&) = delete;
  BoardSender& operator=(const BoardSender&) = delete;
  // Stops at once, also in the middle of a post: the record then stays for the next run.
  ~BoardSender();

  // Sends the records kept beside the lists now, a new one among them.
  void SendNow();
  // What the board said of the record ("place 3 of 17", "refused: ..."), or nothing yet.
  std::string AnswerFor(const std::string& id);
  // Waits at most `most` for the board's word on the record; what AnswerFor says then.
  std::string AwaitAnswerFor(const std::string& id, std::chrono::milliseconds most);

 private:
  void Run();
  // Stops at the first record the board cannot take now: the rest wait for the next try.
  void SendPending();

  std::string address_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable answered_;
  bool send_now_ = true;
  std::atomic<bool> stop_{false};
  std::map<std::string, std::string> answers_;
  std::thread thread_;
};

}  // namespace nimbo
