#include "recovery_commands.hpp"

#include <cerrno>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "base64.hpp"
#include "command_args.hpp"
#include "file_access.hpp"
#include "recovery.hpp"

namespace lumipen {
namespace {

using webshell::App;
using webshell::CommandAnswer;
using webshell::CommandReply;
using webshell::Invocation;
using webshell::Json;
using webshell::make_error;
using webshell::Result;

// The application's store, or the refusal of a command that needs one.
Result<RecoveryStore*> store_of(App& app, const Invocation& call) {
  if (!app.state_registry().has<RecoveryStore>()) {
    return make_error(call.command + ": recovery is not available");
  }
  return &app.state<RecoveryStore>();
}

// Every recovery command runs on the file worker, in order with the saves: a slow or hung home
// folder never stalls the window. The store outlives the worker (both belong to the app, and
// the worker is joined first).

// The snapshot's document comes as the call's bytes; `b64` text is still taken from a caller
// that sends no bytes.
CommandReply recovery_write_command(App& app, Invocation& call) {
  auto store = store_of(app, call);
  if (!store) return store.error();
  CommandArgs args(call);
  auto id = args.string("id");
  if (!id) return id.error();
  auto record = args.value("record");
  if (!record) return record.error();
  auto bytes = std::make_shared<std::vector<std::uint8_t>>();
  if (call.body) {
    *bytes = std::move(*call.body);
  } else {
    auto b64 = args.string("b64");
    if (!b64) return b64.error();
    try {
      auto decoded = base64::decode(*b64.value());
      if (!decoded) return make_error("decode b64: " + decoded.error().message);
      *bytes = std::move(decoded).value();
    } catch (const std::bad_alloc&) {
      return make_error(call.command + ": " + os_error_cause(ENOMEM));
    }
  }
  return CommandReply::later(
      [store = store.value(), id = std::move(*id.value()), record = std::move(*record.value()),
       bytes]() -> CommandAnswer { return null_or_error(store->write(id, *bytes, record)); });
}

CommandReply recovery_list_command(App& app, Invocation& call) {
  auto store = store_of(app, call);
  if (!store) return store.error();
  return CommandReply::later(
      [store = store.value()]() -> CommandAnswer { return json_or_error(store->list()); });
}

// The snapshot's document, carried to the page as bytes (an ArrayBuffer there).
CommandReply recovery_read_command(App& app, Invocation& call) {
  auto store = store_of(app, call);
  if (!store) return store.error();
  auto id = CommandArgs(call).string("id");
  if (!id) return id.error();
  return CommandReply::later([store = store.value(), id = *id.value()]() -> CommandAnswer {
    auto bytes = store->read(id);
    if (!bytes) return bytes.error();
    return Json::binary(std::move(bytes).value());
  });
}

CommandReply recovery_delete_command(App& app, Invocation& call) {
  auto store = store_of(app, call);
  if (!store) return store.error();
  auto id = CommandArgs(call).string("id");
  if (!id) return id.error();
  return CommandReply::later([store = store.value(), id = *id.value()]() -> CommandAnswer {
    return null_or_error(store->remove(id));
  });
}

constexpr Command kRecoveryCommands[] = {
    {"recovery_write", recovery_write_command, kMaxDocumentBytes},
    {"recovery_list", recovery_list_command},
    {"recovery_read", recovery_read_command},
    {"recovery_delete", recovery_delete_command},
};

}  // namespace

CommandTable recovery_commands() { return kRecoveryCommands; }

}  // namespace lumipen
