// The application with the features test page: Lumipen's real configuration (permissions,
// commands, handlers, dialog service) plus a second window labelled "about" on the same agent
// page, so that both permission entries can be exercised.
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include "app_wiring.hpp"
#include "commands.hpp"
#include "config.hpp"
#include "features_assets.hpp"
#include "labels_and_events.hpp"
#include "lifecycle.hpp"
#include "webshell/builder.hpp"

namespace {

webshell::Result<void> open_about_window(webshell::App& app) {
  webshell::WindowConfig about;
  about.label = std::string(lumipen::kAboutWindowLabel);
  about.page = "about.html";
  about.title = "features about";
  about.width = 320;
  about.height = 200;
  about.focused = false;
  auto created = app.create_window(about);
  if (!created) return created.error();
  return {};
}

// The application answers its file commands for the main window alone. The test agent on the
// about page reports through two of them (its state file and its command file), so this test
// program answers those as the main window would; every other call keeps its own window, so the
// about window's refusals are still the application's.
std::optional<webshell::CommandReply> commands_with_about_agent(webshell::App& app,
                                                                webshell::Invocation& call) {
  const bool agent_call = call.command == "write_file_b64" || call.command == "read_file_b64";
  if (agent_call && call.window_label == lumipen::kAboutWindowLabel) {
    call.window_label = std::string(lumipen::kMainWindowLabel);
  }
  return lumipen::handle_command(app, call);
}

}  // namespace

int main(int argc, char** argv) {
  webshell::Builder builder;
  lumipen::wire_application(builder, argc, argv);
  builder.invoke_handler(commands_with_about_agent);
  builder.setup(open_about_window);

  auto context = lumipen::materialize_context(features_assets());
  if (!context) lumipen::fail_startup(context.error().message);
  auto app = builder.build(std::move(context).value());
  if (!app) lumipen::fail_startup(app.error().message);
  return app.value()->run(lumipen::on_run_event);
}
