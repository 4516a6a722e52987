// SPDX-License-Identifier: MIT
// Token buckets: so many requests a second on average, a few more in a burst, for each
// address and for the whole board, so that one sender cannot take the board from others.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <string>

namespace nimbo::board {

class RateLimit {
 public:
  RateLimit(double per_second, double burst) : per_second_(per_second), burst_(burst) {}

  // Takes one request of the key (an address, or "" for the whole board); false when
  // its bucket is empty.
  bool Take(const std::string& key) {
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(mutex_);
    if (buckets_.size() > kMostKeys) Forget(now);
    auto [bucket, made] = buckets_.try_emplace(key, Bucket{burst_, now});
    const double refill = std::chrono::duration<double>(now - bucket->second.last).count() * per_second_;
    bucket->second.tokens = std::min(burst_, bucket->second.tokens + refill);
    bucket->second.last = now;
    if (bucket->second.tokens < 1) return false;
    bucket->second.tokens -= 1;
    return true;
  }

 private:
  // Beyond this many addresses the full buckets are dropped: a full bucket and none are the same.
  static constexpr std::size_t kMostKeys = 100'000;
  struct Bucket {
    double tokens;
    std::chrono::steady_clock::time_point last;
  };
  void Forget(std::chrono::steady_clock::time_point now) {
    for (auto it = buckets_.begin(); it != buckets_.end();) {
      const double tokens = it->second.tokens + std::chrono::duration<double>(now - it->second.last).count() * per_second_;
      it = tokens >= burst_ ? buckets_.erase(it) : std::next(it);
    }
  }
  double per_second_;
  double burst_;
  std::mutex mutex_;
  std::map<std::string, Bucket> buckets_;
};

}  // namespace nimbo::board
