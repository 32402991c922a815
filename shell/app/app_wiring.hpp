// The application's managed values and handlers, registered on a builder. main() adds its setup
// hook; test programs add their own and run the same wiring.
#pragma once

#include "webshell/builder.hpp"

namespace lumipen {

// PendingOpen and ForceQuit, the dialog service, the command handler, the window-event handler
// and the launch's command line.
void wire_application(webshell::Builder& builder, int argc, char** argv);

}  // namespace lumipen
