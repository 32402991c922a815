// The page's side of the run loop's two handshakes: take_pending_open (the document the system
// asked to open before the page could hear of it), acknowledge_quit_request and confirm_quit
// (the quit handshake, lifecycle.hpp). All answer at once, on the run loop.
#pragma once

#include "command_table.hpp"

namespace lumipen {

CommandTable handshake_commands();

}  // namespace lumipen
