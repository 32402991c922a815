#include "commands.hpp"

#include "desktop_commands.hpp"
#include "file_commands.hpp"
#include "handshake_commands.hpp"
#include "labels_and_events.hpp"
#include "recovery_commands.hpp"
#include "spelling_commands.hpp"

namespace lumipen {
namespace {

// Every feature's command table (command_table.hpp); a feature adds its line here. Commands
// that reach the user's files (the documents and the recovery folder) answer the main window
// alone: no other page of ours (the About window) has a reason to call them, nor to change the
// File menu or the desktop's recent files.
struct Feature {
  CommandTable (*table)();
  bool main_window_only;
};

constexpr Feature kFeatures[] = {
    {file_commands, true},      {handshake_commands, false}, {recovery_commands, true},
    {spelling_commands, false}, {desktop_commands, true},
};

}  // namespace

std::optional<webshell::CommandReply> handle_command(webshell::App& app,
                                                     webshell::Invocation& call) {
  for (const Feature& feature : kFeatures) {
    for (const Command& command : feature.table()) {
      if (call.command != command.name) continue;
      if (feature.main_window_only && call.window_label != kMainWindowLabel) {
        return webshell::CommandReply(
            webshell::make_error("command " + call.command + ": only the main window may call it"));
      }
      return command.run(app, call);
    }
  }
  return std::nullopt;
}

std::optional<std::uint64_t> command_body_limit(std::string_view name) {
  for (const Feature& feature : kFeatures) {
    for (const Command& command : feature.table()) {
      if (name == command.name) return command.max_body;
    }
  }
  return std::nullopt;
}

}  // namespace lumipen
