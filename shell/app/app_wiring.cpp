/*
 * Registers the managed values, which handlers later fetch by type, and the handlers themselves,
 * without running anything of the application yet.
 */
#include "app_wiring.hpp"

#include "app_menu.hpp"
#include "app_state.hpp"
#include "commands.hpp"
#include "lifecycle.hpp"
#include "recovery.hpp"
#include "spelling.hpp"

namespace lumipen {

void wire_application(webshell::Builder& builder, int argc, char** argv) {
  builder.manage<PendingOpen>();
  builder.manage<ForceQuit>();
  builder.manage<ExitWatch>();
  // Without this value update_file_menu fails and the menu shows no recents.
  builder.manage<FileMenuState>();
  builder.manage<RecoveryStore>(default_recovery_folder());
  builder.manage<Spelling>();
  builder.dialogs();
  builder.invoke_handler(handle_command);
  builder.body_limit(command_body_limit);
  builder.on_window_event(on_window_event);
  builder.command_line(argc, argv);
}

}  // namespace lumipen
