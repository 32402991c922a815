// The page's commands about the desktop: set_file_menu (the native File menu's state),
// add_recent_document (the desktop's recently used files) and color_scheme (the desktop's
// colour-scheme preference). All answer at once, on the run loop.
#pragma once

#include <string_view>

#include "command_table.hpp"

namespace lumipen {

CommandTable desktop_commands();

// The MIME type a document is recorded with in the desktop's recent files: text/html for a
// name ending in .html or .htm (the open dialog offers them), the Word document type otherwise.
std::string_view document_mime_type(std::string_view path);

}  // namespace lumipen
