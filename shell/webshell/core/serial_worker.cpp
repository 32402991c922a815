/*
 * Runs submitted tasks one at a time, in order, on a thread that the first successful submit
 * starts. The mutex guards the queue and the stop flag; destruction refuses new tasks, lets queued
 * ones finish, then joins.
 */
#include "webshell/serial_worker.hpp"

#include <pthread.h>

#include <system_error>
#include <utility>

namespace webshell {

SerialWorker::~SerialWorker() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

bool SerialWorker::submit(std::function<void()>& task) {
  std::lock_guard lock(mutex_);
  if (stopping_) return false;
  if (!thread_.joinable()) {
    try {
      thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
      return false;
    }
    pthread_setname_np(thread_.native_handle(), "file-worker");
  }
  // Moved from only here, so a refused task stays with the caller.
  tasks_.push_back(std::move(task));
  wake_.notify_one();
  return true;
}

void SerialWorker::run() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
      // Empty after the wait means stopping.
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    try {
      // Runs unlocked, so a task may itself submit.
      task();
    } catch (...) {
      // A task answers its own failures; nothing may end the thread early.
    }
  }
}

}  // namespace webshell
