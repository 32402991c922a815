// The dispatcher of the page's native commands, handed to the command bridge.
#pragma once

#include <optional>

#include "webshell/app.hpp"

namespace lumipen {

// Runs the command named by `call.command` (compared byte for byte) and answers its result;
// nullopt when the name is none of them (the recovery commands: recovery.hpp). Arguments are taken by key; a missing key or a
// value that is not a string refuses the call before the command runs. Other keys are ignored.
std::optional<webshell::CommandAnswer> handle_command(webshell::App& app,
                                                      const webshell::Invocation& call);

}  // namespace lumipen
