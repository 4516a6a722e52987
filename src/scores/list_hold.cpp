// SPDX-License-Identifier: MIT
// The one place where a load, a look or a save of the lists takes its hold of them.
#include <chrono>

#include "scores/daily_records.h"
#include "scores/list_disk.h"

namespace nimbo::scores {

bool ListsHold::Take(const std::function<std::vector<ListTarget>()>& find) {
  ForgetLastWait();
  // The machine's hold waits as long as the folders' locks.
  if (!storage_.Take(std::chrono::duration_cast<std::chrono::microseconds>(LongestWait()).count())) {
    if (storage_.PlayerStopped()) NotePlayerStoppedWaiting();
    return false;
  }
  lists_ = find();
  return lists_.empty() || storage_.KeepsOthersOut() || locks_.Take(lists_);
}

// The records of daily games are kept beside the lists, in the working folder, and their
// leftovers go with the lists'.
void ListsHold::RemoveStaleTemporaries() const {
  scores::RemoveStaleTemporaries(lists_, storage_.KeepsOthersOut());
  RemoveStaleRecordTemporaries(storage_.KeepsOthersOut());
}

}  // namespace nimbo::scores
