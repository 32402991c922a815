#include "app_menu.hpp"

#include <nlohmann/json.hpp>
#include <string_view>
#include <utility>
#include <vector>

#include "lifecycle.hpp"

namespace lumipen {
namespace {

using webshell::Menu;
using webshell::MenuItem;
using webshell::Result;
using Kind = webshell::MenuItem::Kind;

// The items whose action belongs to the page: each is sent to it as a menu-command event whose
// payload names the command. Their keys are the application's accelerators, so they reach the
// page the same way wherever the focus is.
struct PageCommandItem {
  std::string_view id;
  std::string_view text;
  std::string_view accelerator;
  std::string_view command;
};

constexpr PageCommandItem kFindItem{kFindItemId, "Find\u2026", "CmdOrCtrl+F", "find"};
constexpr PageCommandItem kReplaceItem{kReplaceItemId, "Replace\u2026", "CmdOrCtrl+H", "replace"};
constexpr PageCommandItem kZoomInItem{kZoomInItemId, "Zoom In", "CmdOrCtrl+=", "zoom-in"};
constexpr PageCommandItem kZoomOutItem{kZoomOutItemId, "Zoom Out", "CmdOrCtrl+-", "zoom-out"};
constexpr PageCommandItem kActualSizeItem{kActualSizeItemId, "Actual Size", "CmdOrCtrl+0",
                                          "zoom-reset"};
constexpr PageCommandItem kPageCommandItems[] = {kFindItem, kReplaceItem, kZoomInItem, kZoomOutItem,
                                                 kActualSizeItem};

Result<MenuItem> page_command_item(const PageCommandItem& item) {
  return MenuItem::custom(std::string(item.id), std::string(item.text),
                          std::string(item.accelerator));
}

}  // namespace

Result<Menu> build_app_menu(const webshell::PackageInfo& package) {
  const std::string& name = package.name;

  auto about = MenuItem::custom(std::string(kAboutItemId), "About " + name);
  if (!about) return about.error();
  auto quit = MenuItem::custom(std::string(kQuitItemId), "Quit " + name, "CmdOrCtrl+Q");
  if (!quit) return quit.error();
  auto check_spelling = MenuItem::custom(std::string(kCheckSpellingItemId), "Check Spelling");
  if (!check_spelling) return check_spelling.error();

  std::vector<MenuItem> page_items;
  for (const PageCommandItem& item : kPageCommandItems) {
    auto built = page_command_item(item);
    if (!built) return built.error();
    page_items.push_back(std::move(built).value());
  }

  const auto standard = MenuItem::predefined;
  const auto separator = MenuItem::separator;

  Menu menu;
  menu.submenus = {
      {name,
       {std::move(about).value(), separator(), standard(Kind::Services), separator(),
        standard(Kind::Hide), standard(Kind::HideOthers), standard(Kind::ShowAll), separator(),
        std::move(quit).value()}},
      {"File", {standard(Kind::CloseWindow)}},
      {"Edit",
       {standard(Kind::Undo), standard(Kind::Redo), separator(), standard(Kind::Cut),
        standard(Kind::Copy), standard(Kind::Paste), standard(Kind::SelectAll), separator(),
        page_items[0], page_items[1]}},
      {"View",
       {page_items[2], page_items[3], page_items[4], separator(), standard(Kind::Fullscreen),
        separator(), std::move(check_spelling).value()}},
      {"Window",
       {standard(Kind::Minimize), standard(Kind::Zoom), separator(), standard(Kind::CloseWindow)}},
  };
  return menu;
}

std::string about_version_script(std::string_view version) {
  std::string literal;
  try {
    literal = nlohmann::json(std::string(version)).dump();
  } catch (const nlohmann::json::exception&) {
    literal = "\"\"";
  }
  return "window.__APP_VERSION__ = " + literal + ";";
}

webshell::WindowConfig about_window_config(std::string_view version) {
  webshell::WindowConfig config;
  config.label = std::string(kAboutWindowLabel);
  config.page = "about.html";
  config.title = "About Lumipen";
  config.width = 360;
  config.height = 280;
  config.resizable = false;
  config.minimizable = false;
  config.maximizable = false;
  config.centered = true;
  config.initialization_script = about_version_script(version);
  return config;
}

void handle_menu_event(webshell::App& app, const webshell::MenuEvent& event) {
  if (event.id == kAboutItemId) {
    if (webshell::Window* about = app.get_window(kAboutWindowLabel)) {
      (void)about->show();
      (void)about->set_focus();
      return;
    }
    const std::string version = app.context().package.version.to_string();
    (void)app.create_window(about_window_config(version));
    return;
  }
  if (event.id == kCheckSpellingItemId) {
    (void)app.emit(kToggleSpellingEvent, nullptr);
    return;
  }
  if (event.id == kQuitItemId) {
    ask_page_to_quit(app);
    return;
  }
  for (const PageCommandItem& item : kPageCommandItems) {
    if (event.id == item.id) {
      (void)app.emit(kMenuCommandEvent, std::string(item.command));
      return;
    }
  }
}

Result<void> install_app_menu(webshell::App& app) {
  auto menu = build_app_menu(app.context().package);
  if (!menu) return menu.error();
  if (auto installed = app.set_menu(menu.value()); !installed) return installed.error();
  app.on_menu_event(handle_menu_event);
  return {};
}

}  // namespace lumipen
