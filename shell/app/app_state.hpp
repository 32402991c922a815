// The two managed values shared by the run-loop handlers and the page's commands, and the
// two commands that work on them.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "webshell/app.hpp"

namespace lumipen {

// The path of the last document the system asked to open, until the page takes it. One mutex
// guards it; a holder that fails (throws) while holding it leaves the lock unusable for good.
class PendingOpen {
 public:
  // Stores `path`, discarding an earlier one; false (nothing stored) when the lock is unusable.
  bool replace(std::string path) {
    return with_value([&](std::optional<std::string>& value) { value = std::move(path); });
  }

  // Takes the path out, leaving the store empty; nullopt when it was empty or when the lock is
  // unusable (the stored path then stays where it is).
  std::optional<std::string> take() {
    std::optional<std::string> taken;
    with_value([&](std::optional<std::string>& value) { taken = std::exchange(value, {}); });
    return taken;
  }

  // Runs `fn(value)` with the lock held; false, without running it, when the lock is unusable.
  // An exception from `fn` makes the lock unusable and is passed on.
  template <class F>
  bool with_value(F&& fn) {
    std::lock_guard lock(mutex_);
    if (unusable_) return false;
    try {
      fn(value_);
    } catch (...) {
      unusable_ = true;
      throw;
    }
    return true;
  }

 private:
  std::mutex mutex_;
  bool unusable_ = false;
  std::optional<std::string> value_;
};

// Set once the page has agreed to quit; exit requests pass from then on. Never cleared.
class ForceQuit {
 public:
  void set() { value_.store(true, std::memory_order_seq_cst); }
  bool is_set() const { return value_.load(std::memory_order_seq_cst); }

 private:
  std::atomic<bool> value_{false};
};

// Command `take_pending_open`: the stored path, taken out, or nullopt.
std::optional<std::string> take_pending_open(webshell::App& app);

// Command `confirm_quit`: sets ForceQuit, then asks the application to exit with status 0.
void confirm_quit(webshell::App& app);

}  // namespace lumipen
