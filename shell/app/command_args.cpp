/*
 * Looks up a call's arguments by key and hands back pointers into the call's own JSON, or an error
 * that names the key and the command. The typed readers share one lookup and then check the type,
 * so an absent key is reported before a wrong type can be. The pointers hold only while the call
 * and that part of its arguments stay in place.
 */
#include "command_args.hpp"

namespace lumipen {

using webshell::Json;
using webshell::make_error;
using webshell::Result;

namespace {

std::string refusal_prefix(std::string_view key, const std::string& command) {
  return "invalid args `" + std::string(key) + "` for command `" + command + "`: ";
}

}  // namespace

webshell::Error CommandArgs::missing(std::string_view key) const {
  return make_error(refusal_prefix(key, call_.command) + "command " + call_.command +
                    " missing required key " + std::string(key));
}

webshell::Error CommandArgs::wrong_type(std::string_view key, const Json& value,
                                        std::string_view expected) const {
  // The replace handler swaps invalid UTF-8 for a replacement character; the default one would
  // throw while the error is being worded. A 1 where a boolean belongs reads "invalid type: number
  // `1`, expected a boolean".
  return make_error(refusal_prefix(key, call_.command) + "invalid type: " + value.type_name() +
                    " `" + value.dump(-1, ' ', false, Json::error_handler_t::replace) +
                    "`, expected " + std::string(expected));
}

Result<Json*> CommandArgs::value(std::string_view key) {
  Json& args = call_.args;
  // Arguments that are not an object, such as null or an array, are reported as a missing key.
  if (!args.is_object()) return missing(key);
  const auto it = args.find(key);
  if (it == args.end()) return missing(key);
  // A key that holds null counts as present, so the typed readers refuse it as a wrong type.
  return &*it;
}

Result<std::string*> CommandArgs::string(std::string_view key) {
  auto found = value(key);
  if (!found) return found.error();
  Json& value = *found.value();
  if (!value.is_string()) return wrong_type(key, value, "a string");
  // Once a command has moved this string out, the key still holds a string, so a second read
  // succeeds with unspecified text.
  return &value.get_ref<std::string&>();
}

Result<bool> CommandArgs::boolean(std::string_view key) {
  auto found = value(key);
  if (!found) return found.error();
  const Json& value = *found.value();
  if (!value.is_boolean()) return wrong_type(key, value, "a boolean");
  return value.get<bool>();
}

Result<Json*> CommandArgs::array(std::string_view key) {
  auto found = value(key);
  if (!found) return found.error();
  Json& value = *found.value();
  if (!value.is_array()) return wrong_type(key, value, "an array");
  return &value;
}

Result<std::vector<std::uint8_t>*> CommandArgs::body() {
  // Tests presence, not size: a body of zero bytes is accepted.
  if (!call_.body) {
    return make_error("command " + call_.command +
                      ": the document must be sent as the call's bytes");
  }
  return &*call_.body;
}

}  // namespace lumipen
