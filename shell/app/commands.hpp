// The dispatcher of the page's native commands, handed to the command bridge.
#pragma once

#include <optional>
#include <string_view>

#include "webshell/app.hpp"

namespace lumipen {

// Runs the command named by `call.command` (compared byte for byte) and answers its result;
// nullopt when the name is none of the commands (the recovery commands: recovery.hpp). Arguments
// are taken by key (and may be moved out of `call`); a missing key or a value that is not a string
// refuses the call before the command runs. Other keys are ignored. The file commands answer later:
// their work runs on the bridge's worker, in the order of the calls.
std::optional<webshell::CommandReply> handle_command(webshell::App& app,
                                                     webshell::Invocation& call);

// The MIME type a document is recorded with in the desktop's recent files: text/html for a
// name ending in .html or .htm (the open dialog offers them), the Word document type otherwise.
std::string_view document_mime_type(std::string_view path);

}  // namespace lumipen
