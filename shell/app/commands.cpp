#include "commands.hpp"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app_menu.hpp"
#include "app_state.hpp"
#include "document_io.hpp"
#include "file_identity.hpp"
#include "lifecycle.hpp"
#include "recovery.hpp"

namespace lumipen {
namespace {

using webshell::CommandAnswer;
using webshell::CommandReply;
using webshell::Json;
using webshell::make_error;
using webshell::Result;

// The string value of `key` (not copied: documents pass through here), or the refusal naming
// the key, the command and the reason.
Result<std::string*> string_arg(webshell::Invocation& call, std::string_view key) {
  const std::string prefix =
      "invalid args `" + std::string(key) + "` for command `" + call.command + "`: ";
  Json& args = call.args;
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
  return &it->get_ref<std::string&>();
}

CommandAnswer null_or_error(const Result<void>& done) {
  if (!done) return done.error();
  return Json(nullptr);
}

// ---- the commands: each checks its arguments on the run loop; file work answers later ----

CommandReply read_file_command(webshell::App&, webshell::Invocation& call) {
  auto path = string_arg(call, "path");
  if (!path) return CommandAnswer(path.error());
  return CommandReply::later([path = std::move(*path.value())]() -> CommandAnswer {
    auto text = read_file_b64(path);
    if (!text) return text.error();
    return Json(std::move(text).value());
  });
}

CommandReply write_file_command(webshell::App&, webshell::Invocation& call) {
  auto path = string_arg(call, "path");
  if (!path) return CommandAnswer(path.error());
  auto b64 = string_arg(call, "b64");
  if (!b64) return CommandAnswer(b64.error());
  return CommandReply::later(
      [path = std::move(*path.value()),
       b64 = std::make_shared<std::string>(std::move(*b64.value()))]() -> CommandAnswer {
        return null_or_error(write_file_b64(path, std::move(*b64)));
      });
}

// The document's bytes, carried to the page beside the JSON reply (an ArrayBuffer there).
CommandReply read_file_bytes_command(webshell::App&, webshell::Invocation& call) {
  auto path = string_arg(call, "path");
  if (!path) return CommandAnswer(path.error());
  return CommandReply::later([path = std::move(*path.value())]() -> CommandAnswer {
    auto bytes = read_file_bytes(path);
    if (!bytes) return bytes.error();
    return Json::binary(std::move(bytes).value());
  });
}

// Saves the bytes the page sent with the call (its body).
CommandReply write_file_bytes_command(webshell::App&, webshell::Invocation& call) {
  auto path = string_arg(call, "path");
  if (!path) return CommandAnswer(path.error());
  if (!call.body) {
    return CommandAnswer(
        make_error("command " + call.command + ": the document must be sent as the call's bytes"));
  }
  return CommandReply::later(
      [path = std::move(*path.value()), bytes = std::make_shared<std::vector<std::uint8_t>>(
                                            std::move(*call.body))]() -> CommandAnswer {
        return null_or_error(write_file_bytes(path, *bytes));
      });
}

CommandReply open_url_command(webshell::App&, webshell::Invocation& call) {
  auto url = string_arg(call, "url");
  if (!url) return CommandAnswer(url.error());
  return null_or_error(open_url(*url.value()));
}

CommandReply take_pending_open_command(webshell::App& app, webshell::Invocation&) {
  auto path = take_pending_open(app);
  return CommandAnswer(path ? Json(std::move(*path)) : Json(nullptr));
}

CommandReply confirm_quit_command(webshell::App& app, webshell::Invocation&) {
  confirm_quit(app);
  return CommandAnswer(Json(nullptr));
}

CommandReply acknowledge_quit_request_command(webshell::App& app, webshell::Invocation&) {
  acknowledge_quit_request(app);
  return CommandAnswer(Json(nullptr));
}

CommandReply file_identity_reply(webshell::App&, webshell::Invocation& call) {
  return file_identity_command(call);
}

// The recovery snapshots are small next to the time between them; they are written on the run
// loop, in order with everything else the page asks (recovery.hpp).
CommandReply recovery_reply(webshell::App& app, webshell::Invocation& call) {
  return std::move(handle_recovery_command(app, call)).value();
}

// The desktop's recently used files: the document the page opened or saved, typed by its name.
CommandReply add_recent_document_command(webshell::App& app, webshell::Invocation& call) {
  auto path = string_arg(call, "path");
  if (!path) return CommandAnswer(path.error());
  const std::string& text = *path.value();
  if (text.empty() || text.front() != '/') {
    return CommandAnswer(make_error("command " + call.command + ": the path must be absolute"));
  }
  return null_or_error(app.add_recent_document(text, document_mime_type(text)));
}

// {dark}: whether the desktop asks for a dark style (changes arrive as color-scheme-changed).
CommandReply color_scheme_command(webshell::App& app, webshell::Invocation&) {
  return CommandAnswer(Json{{"dark", app.prefers_dark_style()}});
}

// The command table. A command opts into the worker by answering CommandReply::later(work)
// (see webshell/app.hpp): the work must own what it uses and touch no App.
struct Command {
  std::string_view name;
  CommandReply (*run)(webshell::App&, webshell::Invocation&);
};

constexpr Command kCommands[] = {
    {"read_file_b64", read_file_command},
    {"write_file_b64", write_file_command},
    {"read_file", read_file_bytes_command},
    {"write_file", write_file_bytes_command},
    {"open_url", open_url_command},
    {"take_pending_open", take_pending_open_command},
    {"confirm_quit", confirm_quit_command},
    {"file_identity", file_identity_reply},
    {"acknowledge_quit_request", acknowledge_quit_request_command},
    {"recovery_write", recovery_reply},
    {"recovery_list", recovery_reply},
    {"recovery_read", recovery_reply},
    {"recovery_delete", recovery_reply},
    {"set_file_menu", set_file_menu_command},
    {"add_recent_document", add_recent_document_command},
    {"color_scheme", color_scheme_command},
};

}  // namespace

std::string_view document_mime_type(std::string_view path) {
  auto ends_with = [&](std::string_view suffix) {
    if (path.size() < suffix.size()) return false;
    const std::string_view tail = path.substr(path.size() - suffix.size());
    for (std::size_t i = 0; i < suffix.size(); ++i) {
      const char c = tail[i] >= 'A' && tail[i] <= 'Z' ? static_cast<char>(tail[i] + 32) : tail[i];
      if (c != suffix[i]) return false;
    }
    return true;
  };
  if (ends_with(".html") || ends_with(".htm")) return "text/html";
  return "application/vnd.openxmlformats-officedocument.wordprocessingml.document";
}

std::optional<CommandReply> handle_command(webshell::App& app, webshell::Invocation& call) {
  for (const Command& command : kCommands) {
    if (call.command == command.name) return command.run(app, call);
  }
  return std::nullopt;
}

}  // namespace lumipen
