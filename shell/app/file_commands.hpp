// The commands on documents and links: read_file, write_file (the document as bytes beside the
// call), read_file_b64, write_file_b64 (as base64 text), file_identity and open_url. The file
// work answers later, on the bridge's worker, in the order of the calls.
#pragma once

#include "command_table.hpp"

namespace lumipen {

CommandTable file_commands();

}  // namespace lumipen
