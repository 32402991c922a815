// The application with the features test page: Lumipen's real configuration (permissions,
// commands, handlers, dialog service) plus a second window labelled "about" on the same agent
// page, so that both permission entries can be exercised.
#include <cstdio>
#include <utility>

#include "app_wiring.hpp"
#include "config.hpp"
#include "lifecycle.hpp"
#include "features_assets.hpp"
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

}  // namespace

int main(int argc, char** argv) {
  webshell::Builder builder;
  lumipen::wire_application(builder, argc, argv);
  builder.setup(open_about_window);

  auto context = lumipen::materialize_context(features_assets());
  if (!context) lumipen::fail_startup(context.error().message);
  auto app = builder.build(std::move(context).value());
  if (!app) lumipen::fail_startup(app.error().message);
  return app.value()->run(lumipen::on_run_event);
}
