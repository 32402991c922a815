// Building and running an application: managed values, hooks and handlers, then a context.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "webshell/app.hpp"

namespace webshell {

// Exit status of a start-up that fails (a configured window or the setup hook).
inline constexpr int kStartupFailureStatus = 101;

class Application : public App {
 public:
  // Hands the calling thread to the run loop; returns the exit status when it ends.
  virtual int run(std::function<void(App&, RunEvent&)> on_run_event) = 0;
};

struct Hooks {
  std::function<Result<void>(App&)> setup;  // after the configured windows exist
  CommandHandler commands;
  BodyLimit body_limit;  // unset: every command takes bodies up to the bridge's own limit
  std::function<void(Window&, WindowEvent&)> window_event;
  bool dialogs = false;  // the dialog service (open/save panels, message boxes, alert)
  // The process's command line (argv[0] first). On Linux the single-instance launch handling
  // reads it: file arguments become Opened, a later launch without arguments Reopen.
  std::vector<std::string> command_line;
};

class Builder {
 public:
  template <class T, class... Args>
  Builder& manage(Args&&... args) {
    state_.manage<T>(std::forward<Args>(args)...);
    return *this;
  }
  Builder& dialogs() {
    hooks_.dialogs = true;
    return *this;
  }
  Builder& setup(std::function<Result<void>(App&)> hook) {
    hooks_.setup = std::move(hook);
    return *this;
  }
  Builder& invoke_handler(CommandHandler handler) {
    hooks_.commands = std::move(handler);
    return *this;
  }
  Builder& body_limit(BodyLimit limit) {
    hooks_.body_limit = std::move(limit);
    return *this;
  }
  Builder& command_line(int argc, char** argv) {
    hooks_.command_line.assign(argv, argv + argc);
    return *this;
  }
  Builder& on_window_event(std::function<void(Window&, WindowEvent&)> handler) {
    hooks_.window_event = std::move(handler);
    return *this;
  }

  // Creates the platform application (the backend linked in).
  Result<std::unique_ptr<Application>> build(Context context);

 private:
  StateRegistry state_;
  Hooks hooks_;
};

// Implemented by the linked backend (gtk/).
Result<std::unique_ptr<Application>> make_platform_application(Context context, Hooks hooks,
                                                               StateRegistry state);

// Inline, so that the reference to the backend is made by the caller, which links the backend.
inline Result<std::unique_ptr<Application>> Builder::build(Context context) {
  return make_platform_application(std::move(context), std::move(hooks_), std::move(state_));
}

}  // namespace webshell
