// The dispatcher of the page's native commands, handed to the command bridge. The commands
// themselves live in one table per feature (command_table.hpp says how to add one).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "webshell/app.hpp"

namespace lumipen {

// Runs the command named by `call.command` (compared byte for byte) and answers its result;
// nullopt when the name is none of the commands. Arguments are taken by key (and may be moved
// out of `call`); a missing key or a value of the wrong type refuses the call before the
// command runs (command_args.hpp). Other keys are ignored. The file commands answer later:
// their work runs on the bridge's worker, in the order of the calls.
std::optional<webshell::CommandReply> handle_command(webshell::App& app,
                                                     webshell::Invocation& call);

// The most bytes command `name` takes as its call's body (0: none); nullopt when there is no
// such command.
std::optional<std::uint64_t> command_body_limit(std::string_view name);

}  // namespace lumipen
