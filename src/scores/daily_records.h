// SPDX-License-Identifier: MIT
// The records of daily games, each kept as a file beside the best-times lists from the
// moment of its capture until the board has it, written as safely as a list, so that a
// crash, a kill or a missing network never loses one:
//   daily-<the first 16 hex digits of its id>.rec
// holding three lines of text: "Pluck the Nimbo record 1", "name = " and the player's
// name in UTF-8, "record = " and the record's bytes in hex.
#pragma once

#include <string>
#include <vector>

namespace nimbo {

struct PendingRecord {
  std::string file;
  std::string id;     // the SHA-256 of the record, in hex
  std::string name;   // UTF-8
  std::string bytes;  // the record
};

// Keeps the record of a daily game under the player's name (code page 437, as typed).
// Empty when it is on disk; otherwise why not.
std::string KeepDailyRecord(const std::string& cp437_name, const std::string& bytes, PendingRecord& kept);
// The records in the working folder that no board has yet; files that do not read as one
// are passed over. Safe beside the game, from another thread.
std::vector<PendingRecord> PendingDailyRecords();
// Once the board has it, or has refused it for good.
void ForgetDailyRecord(const PendingRecord& record);
// Removes the temporary files that copies killed in the middle of keeping a record left
// in the working folder ("daily-….rec.4242.tmp"), as the lists' own are removed: those
// of processes that are gone, or all of them when all_stale says none is in use.
void RemoveStaleRecordTemporaries(bool all_stale);
// Whether an HTTP status is the board's answer for good: a place, or a refusal that no
// second try would change; any other keeps the record for the next try.
bool BoardAnswerStays(int status);
// What the player sees of the place the board gave a record: "place 3 of 17".
std::string PlaceOnBoard(long long place, long long of);

}  // namespace nimbo
