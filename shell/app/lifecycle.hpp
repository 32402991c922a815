// The shell's handlers: closing the main window asks to exit; exit requests become a question
// to the page until it confirms, and a page that does not take up the question in time is
// passed over with a native one; documents the system opens are stored and sent to the page; a reopen brings the main
// window back.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "webshell/app.hpp"

namespace lumipen {

// How long the page has to take up an exit request before the shell asks the user itself.
inline constexpr std::chrono::milliseconds kQuitAnswerTimeout{4000};

// Whether the page has taken up the latest exit request (command `acknowledge_quit_request`).
class ExitWatch {
 public:
  // A new exit request was sent to the page; answers its number.
  std::uint64_t start() {
    std::lock_guard lock(mutex_);
    waiting_ = true;
    return ++latest_;
  }
  void acknowledge() {
    std::lock_guard lock(mutex_);
    waiting_ = false;
  }
  // True once for request `number` when it is the latest one, still not taken up, and no native
  // question is up already; the question is then up until `question_answered`.
  bool begin_question(std::uint64_t number) {
    std::lock_guard lock(mutex_);
    if (!waiting_ || number != latest_ || asking_) return false;
    asking_ = true;
    return true;
  }
  void question_answered() {
    std::lock_guard lock(mutex_);
    asking_ = false;
    waiting_ = false;
  }

 private:
  std::mutex mutex_;
  std::uint64_t latest_ = 0;
  bool waiting_ = false;
  bool asking_ = false;
};

// Window-event handler: a close request of the main window is cancelled and becomes an exit
// request, which the page's save guard answers.
void on_window_event(webshell::Window& window, webshell::WindowEvent& event);

// Sends the page an exit request (the app-quit-requested event) and, when the application keeps
// an ExitWatch, asks the user whether to quit anyway if the page has not taken it up in time.
void ask_page_to_quit(webshell::App& app);

// Command `acknowledge_quit_request`: the page has the exit request in hand.
void acknowledge_quit_request(webshell::App& app);

// Run-event handler: exit requests, opened documents, reopen; every other event is ignored.
void on_run_event(webshell::App& app, webshell::RunEvent& event);

// The local file-system path of a URL: raw bytes, not necessarily UTF-8. nullopt when the URL
// has no hierarchical path or names a host other than "localhost".
std::optional<std::string> url_to_path(std::string_view url);

bool is_valid_utf8(std::string_view bytes);

}  // namespace lumipen
