/*
 * Builds the menu bar from the package and the File menu's state, and turns a chosen item's
 * identifier into an action. Identifiers are the only link between the two halves, so an item
 * needs both an entry in the builder and a branch or table row in the handler. The handler opens
 * About and starts Quit itself, and passes the page's commands on as events. A state change
 * rebuilds the whole bar, and the stored state is replaced only after the new bar is installed, so
 * that a recent item's number is looked up in the list it was built from.
 */
#include "app_menu.hpp"

#include <nlohmann/json.hpp>
#include <string_view>
#include <utility>
#include <vector>

#include "lifecycle.hpp"

namespace lumipen {
namespace {

using webshell::Json;
using webshell::Menu;
using webshell::MenuItem;
using webshell::Result;
using Kind = webshell::MenuItem::Kind;

// The File items the page runs, and the command each sends it.
struct FileCommand {
  std::string_view item_id;
  std::string_view command;
};
// Read by handle_menu_event only; the labels and accelerators of these items are in build_app_menu
// and open_recent_menu.
constexpr FileCommand kFileCommands[] = {
    {kNewItemId, "new"},
    {kOpenItemId, "open"},
    {kSaveItemId, "save"},
    {kSaveAsItemId, "saveAs"},
    {kExportPdfItemId, "exportPdf"},
    {kPrintItemId, "print"},
    {kClearRecentsItemId, "clearRecents"},
};

// "/home/a/x.docx" gives "x.docx", and a path without a slash is returned whole. The result is a
// view into `path` and must not outlive it.
std::string_view file_name_of(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view folder_of(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string_view::npos) return {};
  // A file directly under the root keeps "/" as its folder; cutting at the slash would leave it
  // empty.
  return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

// Open Recent: the documents, then Clear (greyed while there is nothing to clear).
Result<MenuItem> open_recent_menu(const std::vector<std::string>& recents) {
  std::vector<MenuItem> items;
  const std::vector<std::string> labels = recent_item_labels(recents);
  for (std::size_t i = 0; i < recents.size(); ++i) {
    // The identifier carries the position, not the path; recent_of turns it back into a path when
    // the item is chosen.
    auto item = MenuItem::custom(std::string(kRecentItemPrefix) + std::to_string(i), labels[i]);
    if (!item) return item.error();
    items.push_back(std::move(item).value());
  }
  auto clear = MenuItem::custom(std::string(kClearRecentsItemId), "Clear");
  if (!clear) return clear.error();
  items.push_back(MenuItem::separator());
  // With no recent documents the submenu is still built, holding the separator and a greyed Clear.
  items.push_back(std::move(clear).value().disabled_if(recents.empty()));
  return MenuItem::submenu("Open Recent", std::move(items));
}

// The recent document of item `id` ("quorvel_recent_<n>"), or nullptr.
const std::string* recent_of(const FileMenuState& state, std::string_view id) {
  if (!id.starts_with(kRecentItemPrefix)) return nullptr;
  const std::string_view digits = id.substr(kRecentItemPrefix.size());
  // At most three digits, so the index stays at 999 or less and the sum below cannot overflow.
  if (digits.empty() || digits.size() > 3) return nullptr;
  std::size_t index = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return nullptr;
    index = index * 10 + static_cast<std::size_t>(c - '0');
  }
  // An index past the end, as from an item of a longer earlier list, gives nullptr. The pointer
  // refers into `state` and holds only until its list changes.
  return index < state.recents.size() ? &state.recents[index] : nullptr;
}

// Falls back to an empty state, no document and no recents, when the application manages none. It
// returns a reference, so recent_of can hand out pointers into the stored list.
const FileMenuState& file_menu_state(webshell::App& app) {
  static const FileMenuState kNone;
  return app.state_registry().has<FileMenuState>() ? app.state<FileMenuState>() : kNone;
}

// The page runs the File items; its window comes forward first, as it would to be clicked.
void send_to_page(webshell::App& app, Json payload) {
  // Without a main window there is no page to run the command, and it is dropped.
  webshell::Window* main = app.get_window(kMainWindowLabel);
  if (main == nullptr) return;
  (void)main->show();
  (void)main->set_focus();
  (void)app.emit(kMenuCommandEvent, payload);
}

// The editing items whose action belongs to the page: each is sent to it as a menu-command event
// naming the command. Their keys are the application's accelerators, so they reach the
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
// Used by both the builder and the handler. build_app_menu picks items by position (0 and 1 for
// Edit, 2 to 4 for View), so a new entry belongs at the end.
constexpr PageCommandItem kPageCommandItems[] = {kFindItem, kReplaceItem, kZoomInItem, kZoomOutItem,
                                                 kActualSizeItem};

Result<MenuItem> page_command_item(const PageCommandItem& item) {
  return MenuItem::custom(std::string(item.id), std::string(item.text),
                          std::string(item.accelerator));
}

}  // namespace

std::vector<std::string> recent_item_labels(const std::vector<std::string>& paths) {
  std::vector<std::string> labels;
  for (const std::string& path : paths) {
    const std::string_view name = file_name_of(path);
    bool shared = false;
    for (const std::string& other : paths) {
      // Compares addresses to skip the entry itself, so a path listed twice still counts as
      // shared.
      if (&other != &path && file_name_of(other) == name) shared = true;
    }
    std::string label(name);
    // "/a/x.docx" and "/b/x.docx" become "x.docx — /a" and "x.docx — /b"; a name that occurs once
    // stays bare.
    if (shared) label += " \u2014 " + std::string(folder_of(path));
    labels.push_back(std::move(label));
  }
  return labels;
}

// Makes the items that can fail first and returns the first error, so the menu is put together
// only from items that were built.
Result<Menu> build_app_menu(const webshell::PackageInfo& package, const FileMenuState& state) {
  const bool no_document = !state.document_open;
  const auto standard = [](Kind kind, std::string text = {}) {
    return MenuItem::predefined(kind, std::move(text));
  };
  const auto separator = MenuItem::separator;

  // Every custom item in one place, so that a bad accelerator fails the whole build.
  struct CustomItem {
    std::string_view id;
    std::string text;
    std::string_view accelerator;
    bool needs_document;
  };
  // The submenus below refer to these by index, from 0 for New to 7 for About. Inserting or moving
  // a row shifts those numbers.
  const CustomItem custom_items[] = {
      {kNewItemId, "New", "CmdOrCtrl+N", false},
      {kOpenItemId, "Open\u2026", "CmdOrCtrl+O", false},
      {kSaveItemId, "Save", "CmdOrCtrl+S", true},
      {kSaveAsItemId, "Save As\u2026", "Shift+CmdOrCtrl+S", true},
      {kExportPdfItemId, "Export PDF\u2026", "", true},
      {kPrintItemId, "Print\u2026", "CmdOrCtrl+P", true},
      {kQuitItemId, "Quit", "CmdOrCtrl+Q", false},
      {kAboutItemId, "About " + package.name, "", false},
  };
  std::vector<MenuItem> items;
  for (const CustomItem& entry : custom_items) {
    auto item = MenuItem::custom(std::string(entry.id), entry.text, std::string(entry.accelerator));
    if (!item) return item.error();
    // Greyed only when the item needs a document and none is open; New, Open, Quit and About stay
    // enabled.
    items.push_back(std::move(item).value().disabled_if(entry.needs_document && no_document));
  }
  auto open_recent = open_recent_menu(state.recents);
  if (!open_recent) return open_recent.error();
  std::vector<MenuItem> page_items;
  for (const PageCommandItem& item : kPageCommandItems) {
    auto built = page_command_item(item);
    if (!built) return built.error();
    page_items.push_back(std::move(built).value());
  }
  auto check_spelling = MenuItem::custom(std::string(kCheckSpellingItemId), "Check Spelling");
  if (!check_spelling) return check_spelling.error();

  Menu menu;
  // The nested lists set the order on screen. CloseWindow appears twice: in File with the text
  // "Close", in Window with no text given.
  menu.submenus = {
      {"File",
       {items[0], items[1], std::move(open_recent).value(), separator(), items[2], items[3],
        separator(), items[4], items[5], separator(), standard(Kind::CloseWindow, "Close"),
        items[6]}},
      {"Edit",
       {standard(Kind::Undo), standard(Kind::Redo), separator(), standard(Kind::Cut),
        standard(Kind::Copy), standard(Kind::Paste), standard(Kind::SelectAll), separator(),
        page_items[0], page_items[1]}},
      {"View",
       {page_items[2], page_items[3], page_items[4], separator(), standard(Kind::Fullscreen),
        separator(), std::move(check_spelling).value()}},
      {"Window",
       {standard(Kind::Minimize), standard(Kind::Zoom), separator(), standard(Kind::CloseWindow)}},
      {"Help", {items[7]}},
  };
  return menu;
}

std::string about_version_script(std::string_view version) {
  std::string literal;
  try {
    // dump() adds the quotes and escapes, so a quote or backslash in the version cannot end the
    // literal early: 1.2.3 gives "1.2.3" in the script.
    literal = nlohmann::json(std::string(version)).dump();
  } catch (const nlohmann::json::exception&) {
    // dump() throws on text that is not valid UTF-8; the script then still parses and sets an
    // empty version.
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
  // The page gets its version through this script, so it needs no command to ask for it.
  config.initialization_script = about_version_script(version);
  return config;
}

void handle_menu_event(webshell::App& app, const webshell::MenuEvent& event) {
  if (event.id == kAboutItemId) {
    // An existing About window is reused, which keeps repeated choices from opening a second one
    // under the same label.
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
    // Quit does not exit here: the page is asked first, and confirm_quit does the exit.
    ask_page_to_quit(app);
    return;
  }
  for (const FileCommand& file : kFileCommands) {
    if (event.id == file.item_id) {
      send_to_page(app, Json{{"command", file.command}});
      return;
    }
  }
  // Unlike the File commands, these are sent without showing or focusing the main window.
  for (const PageCommandItem& item : kPageCommandItems) {
    if (event.id == item.id) {
      (void)app.emit(kMenuCommandEvent, Json{{"command", item.command}});
      return;
    }
  }
  // Tried last, after the fixed identifiers; one that is no valid recent item gives nullptr and
  // nothing happens.
  if (const std::string* path = recent_of(file_menu_state(app), event.id)) {
    send_to_page(app, Json{{"command", "openRecent"}, {"path", *path}});
  }
}

Result<void> install_app_menu(webshell::App& app) {
  // Uses the managed state if there is one, so the first bar already matches it.
  auto menu = build_app_menu(app.context().package, file_menu_state(app));
  if (!menu) return menu.error();
  // The handler is registered only once the menu is in place; on failure neither takes effect
  // here.
  if (auto installed = app.set_menu(menu.value()); !installed) return installed.error();
  app.on_menu_event(handle_menu_event);
  return {};
}

Result<void> update_file_menu(webshell::App& app, FileMenuState state) {
  if (!app.state_registry().has<FileMenuState>()) return webshell::make_error("no File menu");
  FileMenuState& shown = app.state<FileMenuState>();
  // An unchanged report from the page returns early and does not rebuild the bar.
  if (state == shown) return {};
  auto menu = build_app_menu(app.context().package, state);
  if (!menu) return menu.error();
  if (auto installed = app.set_menu(menu.value()); !installed) return installed.error();
  // Stored last: after a failure above, the state still describes the bar on screen, and an
  // identical later call tries again.
  shown = std::move(state);
  return {};
}

}  // namespace lumipen
