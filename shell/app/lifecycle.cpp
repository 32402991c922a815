/*
 * Decides what happens when the system opens a document, the main window is closed or the program
 * is asked to exit. An exit is held back and put to the page, while a timer waits for the page to
 * acknowledge it; if that does not happen, the user is asked instead. ForceQuit is the shared flag
 * that finally lets an exit through. An opened document's URL is turned into a path, stored for a
 * page that is not listening yet, and also sent as an event.
 */
#include "lifecycle.hpp"

#include <cstdint>
#include <ctime>

#include "app_state.hpp"
#include "labels_and_events.hpp"
#include "recovery.hpp"

namespace lumipen {

namespace {

// Posts show, then set-focus; failures of either are ignored.
void show_and_focus(webshell::Window& window) {
  (void)window.show();
  (void)window.set_focus();
}

// "HH:MM:SS" in local time.
std::string clock_time(std::chrono::system_clock::time_point time) {
  std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm local{};
  // Fills the caller's own struct, not the static one localtime shares between threads.
  localtime_r(&seconds, &local);
  char text[16];
  std::strftime(text, sizeof text, "%H:%M:%S", &local);
  return text;
}

// The page did not take up exit request `number` in time (hung, or its web process gone):
// the user decides. "Quit" ends the process with 0; the recovery snapshots stay for the next
// start.
void ask_to_quit_anyway(webshell::App& app, std::uint64_t number) {
  ExitWatch& watch = app.state<ExitWatch>();
  // Nothing is asked when quitting is already settled or the watch turns this request's number
  // down.
  if (app.state<ForceQuit>().is_set() || !watch.begin_question(number)) return;
  webshell::Question question{"Lumipen is not responding. Quit anyway?", "", "Quit", "Wait"};
  if (app.state_registry().has<RecoveryStore>()) {
    if (auto time = app.state<RecoveryStore>().last_snapshot_time()) {
      question.detail = "Unsaved changes were last kept for recovery at " + clock_time(*time) +
                        "; they will be offered the next time Lumipen starts.";
    }
  }
  app.ask(question, [&app](bool quit) {
    // Reported for both answers, before "Wait" returns.
    app.state<ExitWatch>().question_answered();
    if (!quit) return;
    // Set before the exit call, because on_exit_requested holds back an exit as long as this flag
    // is not set.
    app.state<ForceQuit>().set();
    app.exit(0);
  });
}

void on_exit_requested(webshell::App& app, webshell::RunEvent& event) {
  if (app.state<ForceQuit>().is_set()) return;
  event.prevent_exit();
  ask_page_to_quit(app);
}

// Only the first URL that converts to a path is used; the rest are dropped. The path is stored
// before the event is sent, so a page that misses the event can still fetch it with
// take_pending_open.
void on_opened(webshell::App& app, const webshell::RunEvent& event) {
  std::optional<std::string> path;
  for (const std::string& url : event.urls) {
    path = url_to_path(url);
    if (path) break;
  }
  if (!path || !is_valid_utf8(*path)) return;
  // An unusable lock skips the store; the page still hears of the document.
  try {
    (void)app.state<PendingOpen>().replace(*path);
  } catch (...) {
  }
  webshell::Window* main = app.get_window(kMainWindowLabel);
  // Without a main window nobody is told now, and the stored path is what remains.
  if (main == nullptr) return;
  show_and_focus(*main);
  (void)app.emit(kOpenFileEvent, *path);
}

void on_reopen(webshell::App& app) {
  if (webshell::Window* main = app.get_window(kMainWindowLabel)) show_and_focus(*main);
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

void on_window_event(webshell::Window& window, webshell::WindowEvent& event) {
  if (event.kind != webshell::WindowEvent::Kind::CloseRequested) return;
  // Other windows, such as the about window, close without a question.
  if (window.label() != kMainWindowLabel) return;
  // Closing the main window ends the program, as it does for a desktop application: the window
  // stays until the page's save guard lets the exit request through.
  event.prevent_close();
  event.request_exit();
}

void ask_page_to_quit(webshell::App& app) {
  webshell::Window* main = app.get_window(kMainWindowLabel);
  if (main == nullptr) return;
  if (app.state_registry().has<ExitWatch>()) {
    // The number ties the timer to this one request, so that the watch can tell it from a later
    // one when the timer fires.
    std::uint64_t number = app.state<ExitWatch>().start();
    app.run_after(kQuitAnswerTimeout, [&app, number] { ask_to_quit_anyway(app, number); });
  }
  show_and_focus(*main);
  (void)app.emit(kQuitRequestedEvent, nullptr);
}

void acknowledge_quit_request(webshell::App& app) {
  // Without a watch no timer was started, so there is nothing to acknowledge.
  if (app.state_registry().has<ExitWatch>()) app.state<ExitWatch>().acknowledge();
}

void on_run_event(webshell::App& app, webshell::RunEvent& event) {
  switch (event.kind) {
    case webshell::RunEvent::Kind::ExitRequested:
      on_exit_requested(app, event);
      break;
    case webshell::RunEvent::Kind::Opened:
      on_opened(app, event);
      break;
    case webshell::RunEvent::Kind::Reopen:
      on_reopen(app);
      break;
    default:
      break;
  }
}

std::optional<std::string> url_to_path(std::string_view url) {
  // scheme ":" — the scheme itself is not examined.
  std::size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  for (std::size_t i = 0; i < colon; ++i) {
    char c = url[i];
    // Digits and "+-." may not come first: "a1:" passes, "1a:" does not.
    bool ok = is_ascii_letter(c) ||
              (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
    if (!ok) return std::nullopt;
  }
  std::string_view rest = url.substr(colon + 1);
  // Cut before decoding, so an escaped "%3F" or "%23" stays in the path as a real '?' or '#'.
  rest = rest.substr(0, rest.find_first_of("?#"));
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    std::size_t end = rest.find('/');
    std::string_view authority = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view("/") : rest.substr(end);
    std::size_t at = authority.rfind('@');
    std::string_view host = at == std::string_view::npos ? authority : authority.substr(at + 1);
    // A port is cut off, but not from a bracketed IPv6 address, whose own colons would be mistaken
    // for one. Such an address is then refused as a host that is neither empty nor "localhost".
    if (!host.starts_with('[')) host = host.substr(0, host.find(':'));
    if (!host.empty() && host != "localhost") return std::nullopt;
  }
  // Without a path that splits into segments ("mailto:x") the URL does not convert.
  if (!rest.starts_with('/')) return std::nullopt;

  std::string path;
  path.reserve(rest.size());
  for (std::size_t i = 0; i < rest.size(); ++i) {
    // "%20" gives 2 * 16 + 0 = 32, a space. An incomplete or non-hex escape is copied as it
    // stands, so "100%" and "%zz" survive unchanged.
    if (rest[i] == '%' && i + 2 < rest.size() && hex_value(rest[i + 1]) >= 0 &&
        hex_value(rest[i + 2]) >= 0) {
      path.push_back(static_cast<char>(hex_value(rest[i + 1]) * 16 + hex_value(rest[i + 2])));
      i += 2;
    } else {
      path.push_back(rest[i]);
    }
  }
  std::size_t n = path.size();
  // A bare drive gets its root slash: "/C:" becomes "/C:/".
  if (n >= 3 && is_ascii_letter(path[n - 2]) && (path[n - 1] == ':' || path[n - 1] == '|')) {
    path.push_back('/');
  }
  return path;
}

// Checks one character at a time: the first byte gives the length, and each following byte adds
// six bits. C3 A9 gives 3 * 64 + 0x29 = 0xE9, which is valid. Empty text is valid too.
bool is_valid_utf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    auto c = static_cast<std::uint8_t>(bytes[i]);
    std::size_t length;
    std::uint32_t code;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      length = 2;
      code = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      length = 3;
      code = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      length = 4;
      code = c & 0x07;
    } else {
      return false;
    }
    // A character cut off by the end of the text is refused before its missing bytes are read.
    if (i + length > bytes.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      auto next = static_cast<std::uint8_t>(bytes[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    static constexpr std::uint32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
    // The table is indexed by length. C0 80 decodes to 0, below the 0x80 that two bytes must
    // reach, so this second spelling of NUL is refused.
    if (code < kMinimum[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      return false;
    }
    i += length;
  }
  return true;
}

}  // namespace lumipen
