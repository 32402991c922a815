// The spelling commands (spell_check, spell_add_word, spell_ignore_word): their arguments are
// checked on the run loop and Enchant's work is left to the worker. Without a managed Spelling
// each answers "<command>: spelling is not available".
#pragma once

#include "command_table.hpp"

namespace lumipen {

CommandTable spelling_commands();

}  // namespace lumipen
