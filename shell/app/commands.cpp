#include "commands.hpp"

#include <string>
#include <string_view>

#include "app_state.hpp"
#include "document_io.hpp"
#include "file_identity.hpp"
#include "lifecycle.hpp"
#include "recovery.hpp"

namespace lumipen {
namespace {

using webshell::CommandAnswer;
using webshell::Json;
using webshell::make_error;
using webshell::Result;

// The string value of `key` (not copied: documents pass through here), or the refusal naming
// the key, the command and the reason.
Result<const std::string*> string_arg(const webshell::Invocation& call, std::string_view key) {
  const std::string prefix =
      "invalid args `" + std::string(key) + "` for command `" + call.command + "`: ";
  const Json& args = call.args;
  const auto it = args.is_object() ? args.find(key) : args.end();
  if (!args.is_object() || it == args.end()) {
    return make_error(prefix + "command " + call.command + " missing required key " +
                      std::string(key));
  }
  if (!it->is_string()) {
    return make_error(prefix + "invalid type: " + it->type_name() + " `" +
                      it->dump(-1, ' ', false, Json::error_handler_t::replace) +
                      "`, expected a string");
  }
  return &it->get_ref<const std::string&>();
}

CommandAnswer null_or_error(const Result<void>& done) {
  if (!done) return done.error();
  return Json(nullptr);
}

}  // namespace

std::optional<CommandAnswer> handle_command(webshell::App& app, const webshell::Invocation& call) {
  const std::string& name = call.command;
  if (name == "read_file_b64") {
    auto path = string_arg(call, "path");
    if (!path) return CommandAnswer(path.error());
    auto text = read_file_b64(*path.value());
    if (!text) return CommandAnswer(text.error());
    return CommandAnswer(Json(std::move(text).value()));
  }
  if (name == "write_file_b64") {
    auto path = string_arg(call, "path");
    if (!path) return CommandAnswer(path.error());
    auto b64 = string_arg(call, "b64");
    if (!b64) return CommandAnswer(b64.error());
    return null_or_error(write_file_b64(*path.value(), *b64.value()));
  }
  if (name == "file_identity") return file_identity_command(call);
  if (name == "open_url") {
    auto url = string_arg(call, "url");
    if (!url) return CommandAnswer(url.error());
    return null_or_error(open_url(*url.value()));
  }
  if (name == "take_pending_open") {
    auto path = take_pending_open(app);
    return CommandAnswer(path ? Json(std::move(*path)) : Json(nullptr));
  }
  if (name == "confirm_quit") {
    confirm_quit(app);
    return CommandAnswer(Json(nullptr));
  }
  if (name == "acknowledge_quit_request") {
    acknowledge_quit_request(app);
    return CommandAnswer(Json(nullptr));
  }
  return handle_recovery_command(app, call);
}

}  // namespace lumipen
