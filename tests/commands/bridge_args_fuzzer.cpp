// libFuzzer target for the bridge's message and argument parsing, with the application's own
// command dispatch behind it: any page message is answered exactly once with a well-formed
// envelope, and a file command either refuses its arguments at once or leaves work (never run
// here, so no file is touched).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "commands.hpp"
#include "fake_app.hpp"
#include "webshell/bridge.hpp"

namespace {

// Only the file commands reach the real dispatch: the others start processes or end the run.
std::optional<webshell::CommandReply> file_commands_only(webshell::App& app,
                                                         webshell::Invocation& call) {
  if (call.command != "read_file_b64" && call.command != "write_file_b64") return std::nullopt;
  auto reply = lumipen::handle_command(app, call);
  if (!reply) std::abort();
  if (reply->is_later()) return webshell::CommandReply(webshell::Json("deferred"));
  return reply;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static lumipen_test::FakeApp app;
  static webshell::bridge::Router router = [] {
    webshell::bridge::Router made(file_commands_only);
    webshell::bridge::add_core_operations(made);
    return made;
  }();
  const std::string_view message(reinterpret_cast<const char*>(data), size);
  int replies = 0;
  router.handle(app, "main", message, [&](webshell::CommandAnswer answer) {
    ++replies;
    const std::string envelope = webshell::bridge::reply_envelope(answer);
    auto parsed = webshell::Json::parse(envelope, nullptr, /*allow_exceptions=*/false);
    if (!parsed.is_object() || !parsed["ok"].is_boolean()) std::abort();
    if (!parsed["ok"].get<bool>() && !parsed["error"].is_string()) std::abort();
  });
  if (replies != 1) std::abort();
  return 0;
}
