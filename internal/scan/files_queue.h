// The two hand-over queues of the file scan: folders from the enumerating
// thread to the walkers, and files from every walking thread to the hash
// threads.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <mutex>
#include <optional>
#include <utility>

namespace ostriva::scan::detail {

// A queue of at most `capacity` items, safe for several producers and
// consumers. It may also refuse everything once it has taken
// `acceptLimit` items in all; the limit is kept under the queue's lock, so
// that producers racing for the last places never overshoot it.
template <class T>
class BoundedQueue {
 public:
  explicit BoundedQueue(std::size_t capacity,
                        std::int64_t acceptLimit = std::numeric_limits<std::int64_t>::max())
      : capacity_(capacity), limit_(acceptLimit) {}
  BoundedQueue(const BoundedQueue&) = delete;
  BoundedQueue& operator=(const BoundedQueue&) = delete;

  // Waits while the queue is full. A closed queue drops the item.
  void push(T item) {
    std::unique_lock lock(mu_);
    notFull_.wait(lock, [&] { return closed_ || items_.size() < capacity_; });
    if (closed_) return;
    take(std::move(item));
    lock.unlock();
    notEmpty_.notify_one();
  }

  // Never waits: false, with `item` untouched, when the queue is full,
  // closed or past its limit.
  bool tryPush(T& item) {
    std::unique_lock lock(mu_);
    if (closed_ || items_.size() >= capacity_ || accepted_.load() >= limit_) return false;
    take(std::move(item));
    lock.unlock();
    notEmpty_.notify_one();
    return true;
  }

  // The next item; nothing once the queue is closed and empty.
  std::optional<T> pop() {
    std::unique_lock lock(mu_);
    notEmpty_.wait(lock, [&] { return closed_ || !items_.empty(); });
    if (items_.empty()) return std::nullopt;
    T item = std::move(items_.front());
    items_.pop_front();
    lock.unlock();
    notFull_.notify_one();
    return item;
  }

  // Wakes every waiting thread; consumers still get what is queued.
  void close() {
    {
      const std::lock_guard lock(mu_);
      closed_ = true;
    }
    notEmpty_.notify_all();
    notFull_.notify_all();
  }

  // Items taken in all; may be read without the lock as a hint.
  std::int64_t accepted() const { return accepted_.load(std::memory_order_relaxed); }

 private:
  void take(T&& item) {
    items_.push_back(std::move(item));
    accepted_.fetch_add(1, std::memory_order_relaxed);
  }

  const std::size_t capacity_;
  const std::int64_t limit_;
  mutable std::mutex mu_;
  std::condition_variable notEmpty_;
  std::condition_variable notFull_;
  std::deque<T> items_;
  bool closed_ = false;
  std::atomic<std::int64_t> accepted_{0};
};

}  // namespace ostriva::scan::detail
