#pragma once
// Test support for threaded tests: waiting for a condition, a journal that handlers write on
// their threads, and a gate a handler waits at until the test opens it.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace MoxTest {

// Waits until `done` holds; a test that would hang fails instead.
template <class F>
bool eventually(F done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// What the handlers saw, in order, shared with the consumer threads.
class Journal {
 public:
  using Log = std::vector<std::string>;

  void add(std::string entry) {
    std::lock_guard<std::mutex> g(m_);
    log_.push_back(std::move(entry));
    cv_.notify_all();
  }
  Log log() const {
    std::lock_guard<std::mutex> g(m_);
    return log_;
  }
  bool contains(const std::string& entry) const {
    std::lock_guard<std::mutex> g(m_);
    return has(entry);
  }
  // Waits until `entry` has been added.
  bool waitFor(const std::string& entry) const {
    std::unique_lock<std::mutex> g(m_);
    return cv_.wait_for(g, std::chrono::seconds(30), [&] { return has(entry); });
  }

 private:
  bool has(const std::string& entry) const {
    for (const auto& e : log_)
      if (e == entry) return true;
    return false;
  }

  mutable std::mutex m_;
  mutable std::condition_variable cv_;
  Log log_;
};

// A gate a handler can wait at until the test opens it.
class Gate {
 public:
  void open() {
    std::lock_guard<std::mutex> g(m_);
    open_ = true;
    cv_.notify_all();
  }
  void pass() {
    std::unique_lock<std::mutex> g(m_);
    cv_.wait(g, [&] { return open_; });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool open_ = false;
};

}  // namespace MoxTest
