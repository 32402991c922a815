/*
 * Implements the page's desktop commands as functions in a static table that the dispatcher
 * searches by name. Those that take arguments check them before touching the menu or the recent
 * files, so a refused call changes neither. The file type recorded for a recent document is chosen
 * from its name alone, without opening it.
 */
#include "desktop_commands.hpp"

#include <string>
#include <utility>

#include "app_menu.hpp"
#include "command_args.hpp"

namespace lumipen {
namespace {

using webshell::App;
using webshell::CommandAnswer;
using webshell::CommandReply;
using webshell::Invocation;
using webshell::Json;
using webshell::make_error;

// {documentOpen: boolean, recents: [string]}: the File menu shows that state.
CommandReply set_file_menu_command(App& app, Invocation& call) {
  CommandArgs args(call);
  auto document_open = args.boolean("documentOpen");
  if (!document_open) return CommandAnswer(document_open.error());
  auto recents = args.array("recents");
  if (!recents) return CommandAnswer(recents.error());
  FileMenuState state;
  state.document_open = document_open.value();
  // Paths are moved out of the call as they are checked. For ["/a.docx", 7] the first is already
  // moved when the second refuses the call, but the menu is untouched because it is updated only
  // after the loop.
  for (Json& path : *recents.value()) {
    if (!path.is_string()) {
      return CommandAnswer(
          make_error("command " + call.command + ": every recent document is a path string"));
    }
    state.recents.push_back(std::move(path.get_ref<std::string&>()));
  }
  return null_or_error(update_file_menu(app, std::move(state)));
}

// {path}: an absolute path, recorded in the desktop's recent files, typed by its name.
CommandReply add_recent_document_command(App& app, Invocation& call) {
  auto path = CommandArgs(call).string("path");
  // The pointer leads into the call, not into the temporary CommandArgs, so it is still valid
  // here.
  if (!path) return CommandAnswer(path.error());
  const std::string& text = *path.value();
  // The empty test must come first, since front() on an empty string is undefined. "/a.docx"
  // passes; "a.docx" and "~/a.docx" are refused.
  if (text.empty() || text.front() != '/') {
    return CommandAnswer(make_error("command " + call.command + ": the path must be absolute"));
  }
  return null_or_error(app.add_recent_document(text, document_mime_type(text)));
}

// {dark}: whether the desktop asks for a dark style (changes arrive as color-scheme-changed).
CommandReply color_scheme_command(App& app, Invocation&) {
  return Json{{"dark", app.prefers_dark_style()}};
}

constexpr Command kDesktopCommands[] = {
    {"set_file_menu", set_file_menu_command},
    {"add_recent_document", add_recent_document_command},
    {"color_scheme", color_scheme_command},
};

// Only the text is folded, so the suffix must be given in lower case. For "A.HTM" and ".htm", 'H'
// (72) becomes 'h' (104) and matches; bytes outside A to Z are compared unchanged.
bool ends_with_ignoring_ascii_case(std::string_view text, std::string_view suffix) {
  // Without this test the subtraction below would wrap for a short text, and substr would throw.
  if (text.size() < suffix.size()) return false;
  const std::string_view tail = text.substr(text.size() - suffix.size());
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    const char c = tail[i] >= 'A' && tail[i] <= 'Z' ? static_cast<char>(tail[i] + 32) : tail[i];
    if (c != suffix[i]) return false;
  }
  return true;
}

}  // namespace

// The answer is a view of the array, not a copy, so the array must keep static storage.
CommandTable desktop_commands() { return kDesktopCommands; }

std::string_view document_mime_type(std::string_view path) {
  // Both endings are needed: the last four characters of "a.html" are "html", which does not match
  // ".htm". A name with no extension falls through to the Word type.
  if (ends_with_ignoring_ascii_case(path, ".html") || ends_with_ignoring_ascii_case(path, ".htm")) {
    return "text/html";
  }
  return "application/vnd.openxmlformats-officedocument.wordprocessingml.document";
}

}  // namespace lumipen
