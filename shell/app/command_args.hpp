// The one reader of a command call's arguments. Every refusal is worded one way:
//   "invalid args `<key>` for command `<command>`: command <command> missing required key <key>"
//   "invalid args `<key>` for command `<command>`: invalid type: <type> `<value>`, expected a
//   <what>"
// and a call that lacks its bytes: "command <command>: the document must be sent as the call's
// bytes".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "webshell/app.hpp"

namespace lumipen {

class CommandArgs {
 public:
  explicit CommandArgs(webshell::Invocation& call) : call_(call) {}

  // The string at `key`, not copied (documents pass through here): the command may move it
  // out of the call.
  webshell::Result<std::string*> string(std::string_view key);
  // The boolean at `key`.
  webshell::Result<bool> boolean(std::string_view key);
  // The array at `key`, not copied.
  webshell::Result<webshell::Json*> array(std::string_view key);
  // The value at `key`, of any type.
  webshell::Result<webshell::Json*> value(std::string_view key);
  // The bytes sent with the call (its body), which the command may move out.
  webshell::Result<std::vector<std::uint8_t>*> body();

 private:
  webshell::Error missing(std::string_view key) const;
  webshell::Error wrong_type(std::string_view key, const webshell::Json& value,
                             std::string_view expected) const;

  webshell::Invocation& call_;
};

}  // namespace lumipen
