/*
 * Lets the page fetch a waiting document and take its part in quitting, by handing each call
 * straight to the application's state and lifecycle functions.
 */
#include "handshake_commands.hpp"

#include <utility>

#include "app_state.hpp"
#include "lifecycle.hpp"

namespace lumipen {
namespace {

using webshell::App;
using webshell::CommandReply;
using webshell::Invocation;
using webshell::Json;

CommandReply take_pending_open_command(App& app, Invocation&) {
  // Null tells the page that no document was waiting.
  auto path = take_pending_open(app);
  return path ? Json(std::move(*path)) : Json(nullptr);
}

CommandReply acknowledge_quit_request_command(App& app, Invocation&) {
  // The page gets the same null whether or not an exit watch exists to take the acknowledgement.
  acknowledge_quit_request(app);
  return Json(nullptr);
}

CommandReply confirm_quit_command(App& app, Invocation&) {
  confirm_quit(app);
  return Json(nullptr);
}

constexpr Command kHandshakeCommands[] = {
    {"take_pending_open", take_pending_open_command},
    {"acknowledge_quit_request", acknowledge_quit_request_command},
    {"confirm_quit", confirm_quit_command},
};

}  // namespace

CommandTable handshake_commands() { return kHandshakeCommands; }

}  // namespace lumipen
