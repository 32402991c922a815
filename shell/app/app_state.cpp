/*
 * Carries out the page's two commands on values held in the application's managed state.
 */
#include "app_state.hpp"

namespace lumipen {

std::optional<std::string> take_pending_open(webshell::App& app) {
  return app.state<PendingOpen>().take();
}

void confirm_quit(webshell::App& app) {
  // Set before exit, so that the exit request already finds it.
  app.state<ForceQuit>().set();
  app.exit(0);
}

}  // namespace lumipen
