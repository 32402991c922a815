// The platform-neutral half of the page bridge: the page's messages, the permission check,
// routing to the command handler and to shell operations, and the page's window.webshell, which
// sends its messages as DOM events ("webshell:request") and takes answers and events the same
// way. How the messages reach the shell is the backend's transport (gtk/webkit_transport.hpp).
//
// A page message is a JSON text {"op": <operation>, ...}. "invoke" carries "command" and "args"
// and reaches the command handler without a permission check; every other operation is checked
// against the calling window's permission entry before its handler runs. Every message is
// answered once with an envelope {"ok": true, "value": ...} or {"ok": false, "error": "..."}.
//
// Documents travel beside the messages: an "invoke" with "body": <size in bytes> is held in the
// payload store and answered with a token; the page then sends the bytes in slices with that
// token (the backend's URI scheme, deliver_slice) and the command runs once the last one is in.
// A command's bytes answer (a JSON binary value) is put in the store by the transport and the
// envelope carries its token and size instead: {"ok": true, "bytes": "<token>", "size": N}.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "webshell/app.hpp"
#include "webshell/payloads.hpp"
#include "webshell/serial_worker.hpp"

namespace webshell::bridge {

// Answers a message exactly once, now or later.
using Reply = std::function<void(CommandAnswer)>;

// `reply`, passed on at most once however many times its copies are called. With `unanswered`,
// a message never answered is answered with that error when the last copy goes away, so that no
// page promise waits forever.
Reply answer_once(Reply reply, std::optional<std::string> unanswered = std::nullopt);

// Runs a task on the run loop soon; callable from any thread. The backend implements it.
using RunLoopPost = std::function<void(std::function<void()>)>;

// A shell operation callable from pages, e.g. "window:set-title". `message` is the whole page
// message (an object); `window_label` names the calling window.
using Operation = std::function<void(App& app, const std::string& window_label, const Json& message,
                                     Reply reply)>;

class Router {
 public:
  explicit Router(CommandHandler commands);

  // From now on, the work of commands that answer later runs on a worker thread and their
  // answers are handed back through `post`. Without it the work runs at once on the calling
  // thread.
  void run_work_on_worker(RunLoopPost post);

  // The most bytes each command takes as its call's body; a larger announcement is refused
  // before anything is kept for it. Without this, any command takes up to the store's limit.
  void set_body_limit(BodyLimit limit) { body_limit_ = std::move(limit); }

  // Adds or replaces the handler of an operation.
  void add(std::string op, Operation handler);
  bool has(std::string_view op) const;

  // Handles one page message from the window labelled `window_label`. Never throws; `reply` is
  // called exactly once (possibly later, for operations that answer asynchronously).
  void handle(App& app, const std::string& window_label, std::string_view message,
              Reply reply) const;

  // Adds one slice of the body of the call held under `token` for the page of `window_label`
  // (PayloadStore::add_body_slice). `reply` is called exactly once: with why the slice was
  // refused, with {"received": <bytes so far>} while more slices are to come, or, for the last
  // slice, with the command's answer (the call runs with its whole body).
  void deliver_slice(App& app, std::string_view token, const std::string& window_label,
                     std::uint64_t offset, std::span<const std::uint8_t> slice, Reply reply) const;

  // Transfers waiting to be fetched or sent (run loop only).
  PayloadStore& payloads() const { return *payloads_; }

 private:
  CommandHandler commands_;
  BodyLimit body_limit_;
  std::map<std::string, Operation, std::less<>> operations_;
  RunLoopPost post_;
  std::shared_ptr<SerialWorker> worker_;
  std::shared_ptr<PayloadStore> payloads_ = std::make_shared<PayloadStore>();
};

// The operations that need no platform: event:listen, event:unlisten, event:emit,
// window:set-title.
void add_core_operations(Router& router);

// The reply envelope sent back to the page for one answer. A value holding text that is not
// valid UTF-8 (a file name in another encoding) is never changed into other text: the page gets
// an error saying so instead.
std::string reply_envelope(const CommandAnswer& answer);

// The envelope of a bytes answer kept in the store for the page to fetch.
std::string bytes_envelope(const DownloadTicket& download);

// The text handed to the page for one event: {"event": ..., "payload": ...}. Invalid UTF-8 in
// strings is replaced.
std::string event_message(std::string_view event, const Json& payload);

// Script for the page's main world (top frame, own origin only): defines window.webshell
// (core/bridge.js). It sends a call's body in slices of `slice_bytes` (the store's
// slice_bytes()) under kPayloadPath. `blob_bytes` is the backend's JavaScript function that
// turns a Blob body into a Uint8Array.
std::string main_world_script(std::string_view window_label, bool dialogs, std::size_t slice_bytes,
                              std::string_view blob_bytes);

}  // namespace webshell::bridge
