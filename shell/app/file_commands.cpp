/*
 * Turns page calls about documents and links into replies. Each handler checks its arguments first
 * and answers a bad one at once. Reading and saving then go into a job that runs later and owns
 * its path and data, while the identity and link commands do their work before returning. The
 * table at the end ties the command names to the handlers.
 */
#include "file_commands.hpp"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "command_args.hpp"
#include "file_access.hpp"
#include "file_identity.hpp"
#include "file_read.hpp"
#include "recovery.hpp"
#include "safe_save.hpp"
#include "url_opener.hpp"

namespace lumipen {
namespace {

using webshell::App;
using webshell::CommandAnswer;
using webshell::CommandReply;
using webshell::Invocation;
using webshell::Json;

// The document's bytes, carried to the page beside the JSON reply (an ArrayBuffer there).
CommandReply read_file_command(App&, Invocation& call) {
  auto path = CommandArgs(call).string("path");
  if (!path) return path.error();
  // The path is moved into the job because the job runs after this handler has returned and can no
  // longer lean on the call's arguments.
  return CommandReply::later([path = std::move(*path.value())]() -> CommandAnswer {
    auto bytes = read_file_bytes(path);
    if (!bytes) return bytes.error();
    return Json::binary(std::move(bytes).value());
  });
}

// The journal of in-place saves' backups: the recovery store, where the app has one.
BackupJournal* backup_journal(App& app) {
  // Null means that saves run without a journal. The jobs keep this bare pointer, so the store
  // must outlive every queued save.
  return app.state_registry().has<RecoveryStore>() ? &app.state<RecoveryStore>() : nullptr;
}

// Saves the bytes the page sent with the call (its body).
CommandReply write_file_command(App& app, Invocation& call) {
  CommandArgs args(call);
  auto path = args.string("path");
  if (!path) return path.error();
  auto body = args.body();
  if (!body) return body.error();
  // The shared pointer makes a copy of the job share one buffer instead of duplicating a document
  // of up to 1 GiB. The journal is looked up here, before the job is queued, so the job itself
  // does not touch `app`.
  return CommandReply::later(
      [path = std::move(*path.value()),
       bytes = std::make_shared<std::vector<std::uint8_t>>(std::move(*body.value())),
       journal = backup_journal(app)]() -> CommandAnswer {
        return null_or_error(write_file_bytes(path, *bytes, journal));
      });
}

CommandReply read_file_b64_command(App&, Invocation& call) {
  auto path = CommandArgs(call).string("path");
  if (!path) return path.error();
  return CommandReply::later([path = std::move(*path.value())]() -> CommandAnswer {
    return json_or_error(read_file_b64(path));
  });
}

CommandReply write_file_b64_command(App& app, Invocation& call) {
  CommandArgs args(call);
  auto path = args.string("path");
  if (!path) return path.error();
  auto b64 = args.string("b64");
  if (!b64) return b64.error();
  // The job moves the text out when it runs, so it can do its work only once; a second run would
  // find the text already given away.
  return CommandReply::later([path = std::move(*path.value()),
                              b64 = std::make_shared<std::string>(std::move(*b64.value())),
                              journal = backup_journal(app)]() -> CommandAnswer {
    return null_or_error(write_file_b64(path, std::move(*b64), journal));
  });
}

// Answered on the run loop: one stat(2).
CommandReply file_identity_command(App&, Invocation& call) {
  auto path = CommandArgs(call).string("path");
  if (!path) return path.error();
  auto identity = file_identity(*path.value());
  if (!identity) return identity.error();
  return file_identity_json(identity.value());
}

CommandReply open_url_command(App&, Invocation& call) {
  auto url = CommandArgs(call).string("url");
  if (!url) return url.error();
  return null_or_error(open_url(*url.value()));
}

// The one row with a third value belongs to write_file, the one command here that takes a body.
constexpr Command kFileCommands[] = {
    {"read_file", read_file_command},         {"write_file", write_file_command, kMaxDocumentBytes},
    {"read_file_b64", read_file_b64_command}, {"write_file_b64", write_file_b64_command},
    {"file_identity", file_identity_command}, {"open_url", open_url_command},
};

}  // namespace

CommandTable file_commands() { return kFileCommands; }

}  // namespace lumipen
