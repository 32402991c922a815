// The application as handlers see it: windows by label, managed state, exit, events, menu.
// Everything here is platform-neutral; backends implement App and Window.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "webshell/context.hpp"
#include "webshell/menu.hpp"
#include "webshell/result.hpp"
#include "webshell/state.hpp"

namespace webshell {

using Json = nlohmann::json;

// Sent to every page when the desktop's colour-scheme preference changes; payload {dark: bool}.
inline constexpr std::string_view kColorSchemeEvent = "color-scheme-changed";

class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;
  // Requests posted to the run loop; callers may ignore the results.
  virtual Result<void> show() = 0;
  virtual Result<void> set_focus() = 0;
  virtual Result<void> hide() = 0;
  virtual Result<void> close() = 0;  // a close request, as the window's close button
  virtual Result<void> set_title(std::string_view title) = 0;
  virtual std::string title() const = 0;
};

struct WindowEvent {
  enum class Kind { CloseRequested, Destroyed, Focused, Unfocused, Other };
  Kind kind = Kind::Other;
  // CloseRequested: whether a hidden window can be brought back by launching the program
  // again (the application is single-instance). Without that, hiding a window loses it.
  bool reopenable = true;

  // CloseRequested only: keep the window (the "prevent close" request).
  void prevent_close() { close_prevented_ = true; }
  bool close_prevented() const { return close_prevented_; }
  // CloseRequested only: after the handler returns, the application gets an exit request.
  void request_exit() { exit_requested_ = true; }
  bool exit_requested() const { return exit_requested_; }

 private:
  bool close_prevented_ = false;
  bool exit_requested_ = false;
};

// A native two-button question of the application itself, shown without any page's help.
struct Question {
  std::string message;
  std::string detail;  // a second, smaller paragraph; none when empty
  std::string ok_label;
  std::string cancel_label;
};

struct RunEvent {
  enum class Kind {
    Ready,          // the run loop started; configured windows exist, setup has run
    ExitRequested,  // anything asking the run loop to end; may be prevented
    Exit,           // the run loop is ending
    Opened,         // the system asks to open documents: `urls`
    Reopen,         // the user activated the running application again
    Other,
  };
  Kind kind = Kind::Other;
  std::optional<int> exit_code;   // ExitRequested: the status asked for, if any
  std::vector<std::string> urls;  // Opened: URLs in the order received

  // ExitRequested only: cancel the request; the run loop keeps running.
  void prevent_exit() { exit_prevented_ = true; }
  bool exit_prevented() const { return exit_prevented_; }

 private:
  bool exit_prevented_ = false;
};

class App {
 public:
  virtual ~App() = default;

  StateRegistry& state_registry() { return state_; }
  template <class T>
  T& state() const {
    return state_.get<T>();
  }

  virtual const Context& context() const = 0;
  // nullptr when no window has that label (compared byte for byte).
  virtual Window* get_window(std::string_view label) = 0;
  virtual Result<Window*> create_window(const WindowConfig& config) = 0;
  // Posts an exit request with this status; it goes through the run-event handler.
  virtual void exit(int status) = 0;
  // Sends `event` with a JSON payload to every listener in every window.
  virtual Result<void> emit(std::string_view event, const Json& payload) = 0;
  // Installs the application menu, replacing any earlier one.
  virtual Result<void> set_menu(const Menu& menu) = 0;
  virtual void on_menu_event(std::function<void(App&, const MenuEvent&)> handler) = 0;
  // Runs `task` on the run loop once `delay` has passed; dropped if the application is gone by
  // then. A backend without a run loop of its own drops it.
  virtual void run_after(std::chrono::milliseconds delay, std::function<void()> task) {
    (void)delay;
    (void)task;
  }
  // Shows `question` over the main window and calls `answered` once: true for its ok label,
  // false otherwise (also when it cannot be shown, as in a backend without dialogs).
  virtual void ask(const Question& question, std::function<void(bool)> answered) {
    (void)question;
    answered(false);
  }
  // Records a document the user opened or saved in the desktop's recently used files, with its
  // MIME type and this application. A backend without such a list ignores it.
  virtual Result<void> add_recent_document(std::string_view path, std::string_view mime_type) {
    (void)path;
    (void)mime_type;
    return {};
  }
  // Whether the desktop asks applications for a dark style. Backends that follow the preference
  // send every page the event kColorSchemeEvent ({dark: bool}) when it changes.
  virtual bool prefers_dark_style() const { return false; }

 protected:
  StateRegistry state_;
};

// One call of a command from a page through the bridge.
struct Invocation {
  std::string command;
  Json args;                 // always an object
  std::string window_label;  // the calling window
  // Bytes the page sent with the call (a document), outside the JSON arguments; nullopt when
  // the call came without any.
  std::optional<std::vector<std::uint8_t>> body;
};

// A command answers bytes (a document) as a JSON binary value, Json::binary(std::move(bytes)):
// the page receives them as an ArrayBuffer, carried outside the JSON reply.

// Answer of a command: a JSON value, or an error text the page receives as the rejection value.
using CommandAnswer = Result<Json>;

// Work a command leaves to the shell's worker thread (file work: nothing there may block the
// run loop). It must own everything it uses and touch no App, window or other run-loop object;
// it returns the command's answer, which the bridge delivers on the run loop.
using CommandWork = std::function<CommandAnswer()>;

// What a command handler gives back: its answer now, or work whose answer comes later. Work
// runs on one worker thread, one call at a time in the order the calls arrived; answers of
// work are delivered in that order. Answers given now go out at once.
class CommandReply {
 public:
  CommandReply(CommandAnswer answer) : answer_(std::move(answer)) {}
  CommandReply(Json value) : answer_(std::move(value)) {}
  CommandReply(Error error) : answer_(std::move(error)) {}
  static CommandReply later(CommandWork work) {
    CommandReply reply{Json(nullptr)};
    reply.work_ = std::move(work);
    return reply;
  }

  bool is_later() const { return static_cast<bool>(work_); }
  CommandAnswer& answer() { return answer_; }
  CommandWork& work() { return work_; }
  // The answer, doing the work on the calling thread if there is some.
  CommandAnswer take_answer() && {
    if (work_) return run_work(work_);
    return std::move(answer_);
  }
  // Runs work; a failure that escapes it becomes its error answer.
  static CommandAnswer run_work(const CommandWork& work) noexcept {
    try {
      return work();
    } catch (const std::exception& e) {
      return make_error(e.what());
    } catch (...) {
      return make_error("unexpected failure in a command");
    }
  }

 private:
  CommandAnswer answer_;
  CommandWork work_;
};

// nullopt: not handled (the bridge answers "command <name> not found"). The handler may move
// the arguments out of the call (into its work).
using CommandHandler = std::function<std::optional<CommandReply>(App&, Invocation&)>;

// The most bytes command `name` takes as its call's body (0: none); nullopt when there is no
// such command.
using BodyLimit = std::function<std::optional<std::uint64_t>(std::string_view name)>;

}  // namespace webshell
