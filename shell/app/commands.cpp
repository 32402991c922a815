#include "commands.hpp"

#include "desktop_commands.hpp"
#include "file_commands.hpp"
#include "handshake_commands.hpp"
#include "recovery_commands.hpp"

namespace lumipen {
namespace {

// Every feature's command table (command_table.hpp); a feature adds its line here.
constexpr CommandTable (*kTables[])() = {
    file_commands,
    handshake_commands,
    recovery_commands,
    desktop_commands,
};

}  // namespace

std::optional<webshell::CommandReply> handle_command(webshell::App& app,
                                                     webshell::Invocation& call) {
  for (const auto table : kTables) {
    for (const Command& command : table()) {
      if (call.command == command.name) return command.run(app, call);
    }
  }
  return std::nullopt;
}

}  // namespace lumipen
