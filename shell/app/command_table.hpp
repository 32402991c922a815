// The shape every feature's native commands take: a small table of names and functions,
// registered in commands.cpp.
//
// Adding the commands of a new feature:
//   1. A new file (say spelling_commands.cpp, with its header) holding the command functions
//      and `CommandTable spelling_commands()`, which answers a static table of them. Each
//      function reads its arguments with CommandArgs (command_args.hpp) and answers now, or
//      CommandReply::later(work) for work that may block (files): the work must own what it
//      uses and touch no App.
//   2. One line in kTables in commands.cpp naming `spelling_commands`.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

#include "webshell/app.hpp"

namespace lumipen {

struct Command {
  std::string_view name;  // compared byte for byte
  webshell::CommandReply (*run)(webshell::App&, webshell::Invocation&);
  // The most bytes the call may carry as its body (a document); 0: it takes none. A larger
  // announcement is refused before the bridge keeps anything for it.
  std::uint64_t max_body = 0;
};

using CommandTable = std::span<const Command>;

// The answer of a command that gives back nothing: null, or its error.
inline webshell::CommandAnswer null_or_error(const webshell::Result<void>& done) {
  if (!done) return done.error();
  return webshell::Json(nullptr);
}

// The answer of a command that gives back a value: the value as JSON, or its error.
template <class T>
webshell::CommandAnswer json_or_error(webshell::Result<T> done) {
  if (!done) return done.error();
  return webshell::Json(std::move(done).value());
}

}  // namespace lumipen
