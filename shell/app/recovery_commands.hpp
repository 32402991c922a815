// The recovery commands: recovery_write, recovery_list, recovery_read and recovery_delete, on
// the application's RecoveryStore (recovery.hpp). Without one each answers
// "<command>: recovery is not available". The snapshots are small next to the time between
// them; they are written on the run loop, in order with everything else the page asks.
#pragma once

#include "command_table.hpp"

namespace lumipen {

CommandTable recovery_commands();

}  // namespace lumipen
