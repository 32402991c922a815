// The platform-neutral half of the page bridge: the page's messages, the permission check,
// routing to the command handler and to shell operations, and the page's window.webshell, which
// sends its messages as DOM events ("webshell:request") and takes answers and events the same
// way. How the messages reach the shell is the backend's transport (gtk/webkit_transport.hpp).
//
// A page message is a JSON text {"op": <operation>, ...}. "invoke" carries "command" and "args"
// and reaches the command handler without a permission check; every other operation is checked
// against the calling window's permission entry before its handler runs. Every message is
// answered once with an envelope {"ok": true, "value": ...} or {"ok": false, "error": "..."}.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "webshell/app.hpp"

namespace webshell::bridge {

// Answers a message exactly once, now or later.
using Reply = std::function<void(CommandAnswer)>;

// A shell operation callable from pages, e.g. "window:set-title". `message` is the whole page
// message (an object); `window_label` names the calling window.
using Operation = std::function<void(App& app, const std::string& window_label, const Json& message,
                                     Reply reply)>;

class Router {
 public:
  explicit Router(CommandHandler commands);

  // Adds or replaces the handler of an operation.
  void add(std::string op, Operation handler);
  bool has(std::string_view op) const;

  // Handles one page message from the window labelled `window_label`. Never throws; `reply` is
  // called exactly once (possibly later, for operations that answer asynchronously).
  void handle(App& app, const std::string& window_label, std::string_view message,
              Reply reply) const;

 private:
  CommandHandler commands_;
  std::map<std::string, Operation, std::less<>> operations_;
};

// The operations that need no platform: event:listen, event:unlisten, event:emit,
// window:set-title.
void add_core_operations(Router& router);

// The reply envelope sent back to the page for one answer.
std::string reply_envelope(const CommandAnswer& answer);

// The text handed to the page for one event: {"event": ..., "payload": ...}. Invalid UTF-8 in
// strings is replaced.
std::string event_message(std::string_view event, const Json& payload);

// Script for the page's main world (top frame, own origin only): defines window.webshell.
std::string main_world_script(std::string_view window_label, bool dialogs);

}  // namespace webshell::bridge
