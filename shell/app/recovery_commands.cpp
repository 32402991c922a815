#include "recovery_commands.hpp"

#include <cerrno>
#include <new>
#include <utility>

#include "base64.hpp"
#include "command_args.hpp"
#include "file_access.hpp"
#include "recovery.hpp"

namespace lumipen {
namespace {

using webshell::App;
using webshell::CommandReply;
using webshell::Invocation;
using webshell::make_error;
using webshell::Result;

// The application's store, or the refusal of a command that needs one.
Result<RecoveryStore*> store_of(App& app, const Invocation& call) {
  if (!app.state_registry().has<RecoveryStore>()) {
    return make_error(call.command + ": recovery is not available");
  }
  return &app.state<RecoveryStore>();
}

CommandReply recovery_write_command(App& app, Invocation& call) {
  auto store = store_of(app, call);
  if (!store) return store.error();
  CommandArgs args(call);
  auto id = args.string("id");
  if (!id) return id.error();
  auto b64 = args.string("b64");
  if (!b64) return b64.error();
  auto record = args.value("record");
  if (!record) return record.error();
  try {
    auto bytes = base64::decode(*b64.value());
    if (!bytes) return make_error("decode b64: " + bytes.error().message);
    return null_or_error(store.value()->write(*id.value(), bytes.value(), *record.value()));
  } catch (const std::bad_alloc&) {
    return make_error(call.command + ": " + os_error_cause(ENOMEM));
  }
}

CommandReply recovery_list_command(App& app, Invocation& call) {
  auto store = store_of(app, call);
  if (!store) return store.error();
  return store.value()->list();
}

CommandReply recovery_read_command(App& app, Invocation& call) {
  auto store = store_of(app, call);
  if (!store) return store.error();
  auto id = CommandArgs(call).string("id");
  if (!id) return id.error();
  return json_or_error(store.value()->read_b64(*id.value()));
}

CommandReply recovery_delete_command(App& app, Invocation& call) {
  auto store = store_of(app, call);
  if (!store) return store.error();
  auto id = CommandArgs(call).string("id");
  if (!id) return id.error();
  return null_or_error(store.value()->remove(*id.value()));
}

constexpr Command kRecoveryCommands[] = {
    {"recovery_write", recovery_write_command},
    {"recovery_list", recovery_list_command},
    {"recovery_read", recovery_read_command},
    {"recovery_delete", recovery_delete_command},
};

}  // namespace

CommandTable recovery_commands() { return kRecoveryCommands; }

}  // namespace lumipen
