// One background thread that runs tasks one at a time, in the order they were given.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace webshell {

class SerialWorker {
 public:
  SerialWorker() = default;
  // Finishes every task already given (a save in progress is never cut off), then ends the
  // thread.
  ~SerialWorker();
  SerialWorker(const SerialWorker&) = delete;
  SerialWorker& operator=(const SerialWorker&) = delete;

  // Takes `task` into the queue; the thread starts with the first one. False when no thread
  // could be started: `task` is left with the caller.
  bool submit(std::function<void()>& task);

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace webshell
