// SPDX-License-Identifier: MIT
#include "scores/daily_records.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstring>

#include "files/files.h"
#include "game/game_record.h"
#include "platform/cp437.h"
#include "platform/services.h"
#include "scores/list_disk.h"

namespace nimbo {
namespace {

constexpr char kFirstLine[] = "Pluck the Nimbo record 1";
constexpr char kNameKey[] = "name = ";
constexpr char kRecordKey[] = "record = ";
constexpr char kFilePrefix[] = "daily-";
constexpr char kFileEnd[] = ".rec";
constexpr std::size_t kIdDigitsInName = 16;
// A record is a few hundred bytes; a file far larger is none of ours.
constexpr std::size_t kLargestFile = 256 * 1024;

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool ReadSmallFile(const std::string& path, std::string& bytes) {
  scores::OpenFile file(scores::Uninterrupted([&] { return open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK); }));
  if (!file.IsOpen()) return false;
  std::array<char, 4096> buffer{};
  for (;;) {
    const ssize_t got = scores::Uninterrupted([&] { return read(file.Descriptor(), buffer.data(), buffer.size()); });
    if (got < 0) return false;
    if (got == 0) return true;
    bytes.append(buffer.data(), static_cast<std::size_t>(got));
    if (bytes.size() > kLargestFile) return false;
  }
}

bool ReadPending(const std::string& file, PendingRecord& record) {
  std::string text;
  if (!ReadSmallFile(file, text)) return false;
  const std::string name_start = std::string(kFirstLine) + "\n" + kNameKey;
  if (text.rfind(name_start, 0) != 0) return false;
  const std::size_t name_end = text.find('\n', name_start.size());
  if (name_end == std::string::npos || text.compare(name_end + 1, std::strlen(kRecordKey), kRecordKey) != 0) return false;
  const std::size_t hex_start = name_end + 1 + std::strlen(kRecordKey);
  const std::size_t hex_end = text.find('\n', hex_start);
  if (hex_end == std::string::npos || hex_end + 1 != text.size()) return false;
  record.file = file;
  record.name = text.substr(name_start.size(), name_end - name_start.size());
  if (!BytesOfHex(std::string_view(text).substr(hex_start, hex_end - hex_start), record.bytes)) return false;
  record.id = RecordId(record.bytes);
  return true;
}

}  // namespace

std::string KeepDailyRecord(const std::string& cp437_name, const std::string& bytes, PendingRecord& kept) {
  kept.id = RecordId(bytes);
  kept.name = Cp437ToUtf8(cp437_name);
  kept.bytes = bytes;
  kept.file = kFilePrefix + kept.id.substr(0, kIdDigitsInName) + kFileEnd;
  const std::string text = std::string(kFirstLine) + "\n" + kNameKey + kept.name + "\n" + kRecordKey + HexOf(bytes) + "\n";
  // Under the hold of the lists' storage and kept like a list: in a browser a file
  // written outside it would not reach IndexedDB, and the next pull of what other tabs
  // saved would take it away again.
  StorageHold storage;
  if (!storage.Take(std::chrono::duration_cast<std::chrono::microseconds>(scores::LongestWait()).count())) {
    return "another copy of the game held the storage too long";
  }
  std::string fault = scores::WriteFileLikeAList(kept.file, text);
  storage.Keep();
  return fault;
}

std::vector<PendingRecord> PendingDailyRecords() {
  std::vector<PendingRecord> records;
  DIR* folder = opendir(".");
  if (folder == nullptr) return records;
  while (const dirent* entry = readdir(folder)) {
    const std::string name = entry->d_name;
    PendingRecord record;
    if (name.rfind(kFilePrefix, 0) == 0 && EndsWith(name, kFileEnd) && ReadPending(name, record)) {
      records.push_back(std::move(record));
    }
  }
  closedir(folder);
  return records;
}

void RemoveStaleRecordTemporaries(bool all_stale) {
  files::RemoveStaleTemporariesIn(
      ".", [](const std::string& base) { return base.rfind(kFilePrefix, 0) == 0 && EndsWith(base, kFileEnd); }, all_stale);
}

void ForgetDailyRecord(const PendingRecord& record) {
  if (unlink(record.file.c_str()) != 0) return;
  scores::OpenFile folder(scores::Uninterrupted([] { return open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
  if (folder.IsOpen()) fsync(folder.Descriptor());
}

bool BoardAnswerStays(int status) {
  return (status >= 200 && status < 300) || (status >= 400 && status < 500 && status != 408 && status != 429);
}

std::string PlaceOnBoard(long long place, long long of) { return "place " + std::to_string(place) + " of " + std::to_string(of); }

}  // namespace nimbo
