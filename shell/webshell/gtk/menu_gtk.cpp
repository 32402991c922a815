// The application menu on GTK: one GMenuModel, rendered as a GtkMenuBar above the web view of
// each window declared in the configuration (the main window). Windows made at run time, such
// as an About box, keep their whole inner size for their page; the menu's accelerators work in
// every window. Custom items reach the menu-event handler; the predefined items act on the
// focused window. Services, Hide, Hide Others and Show All have no meaning on Linux and are
// left out; separators become section breaks, so none is doubled, leading or trailing.
// The editing items are first offered to the page (edit_offer.cpp).
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "callbacks.hpp"
#include "features.hpp"
#include "gtk_app.hpp"
#include "gtk_window.hpp"
#include "ref_ptr.hpp"
#include "webshell/menu.hpp"

namespace webshell::gtk {
namespace {

using Kind = MenuItem::Kind;

constexpr const char* kCustomAction = "webshell-menu";  // string parameter: the item's id
// The same for disabled items: never enabled, so GTK shows them greyed and never activates them.
constexpr const char* kDisabledAction = "webshell-menu-disabled";
constexpr const char* kStateKey = "webshell-menu-state";

enum class Standard {
  CloseWindow,
  Undo,
  Redo,
  Cut,
  Copy,
  Paste,
  SelectAll,
  Fullscreen,
  Minimize,
  Zoom
};

struct StandardItem {
  Kind kind;
  Standard action;
  const char* action_name;
  const char* label;
  const char* accel;  // its shortcut in every window; nullptr for none
};

// Editing items carry no accelerator here: their keys belong to the focused web view, which
// handles them itself (an application accelerator would take them away from the page).
constexpr StandardItem kStandardItems[] = {
    {Kind::CloseWindow, Standard::CloseWindow, "webshell-close-window", "Close Window",
     "<Primary>w"},
    {Kind::Undo, Standard::Undo, "webshell-undo", "Undo", nullptr},
    {Kind::Redo, Standard::Redo, "webshell-redo", "Redo", nullptr},
    {Kind::Cut, Standard::Cut, "webshell-cut", "Cut", nullptr},
    {Kind::Copy, Standard::Copy, "webshell-copy", "Copy", nullptr},
    {Kind::Paste, Standard::Paste, "webshell-paste", "Paste", nullptr},
    {Kind::SelectAll, Standard::SelectAll, "webshell-select-all", "Select All", nullptr},
    {Kind::Fullscreen, Standard::Fullscreen, "webshell-fullscreen", "Toggle Full Screen", "F11"},
    {Kind::Minimize, Standard::Minimize, "webshell-minimize", "Minimize", nullptr},
    {Kind::Zoom, Standard::Zoom, "webshell-zoom", "Maximize", nullptr},
};

const StandardItem* standard_item(Kind kind) {
  for (const StandardItem& item : kStandardItems) {
    if (item.kind == kind) return &item;
  }
  return nullptr;
}

// The installed menu: `root` is the model every menu bar shows (its items are replaced when a
// new menu is installed), and what the menu bound, so that a replacement can unbind it.
struct MenuState {
  GObjectPtr<GMenu> root = GObjectPtr<GMenu>::adopt(g_menu_new());
  std::vector<std::string> bound_actions;  // detailed action names with accelerators
  MenuState() = default;
  MenuState(const MenuState&) = delete;
  MenuState& operator=(const MenuState&) = delete;
};

std::string app_action(std::string_view name) { return "app." + std::string(name); }
std::string window_action(std::string_view name) { return "win." + std::string(name); }

// Menu labels are read with mnemonics; a literal underscore is written twice.
std::string menu_label(std::string_view text) {
  std::string label;
  for (char c : text) {
    label += c;
    if (c == '_') label += '_';
  }
  return label;
}

const char* gtk_key_name(const std::string& key) {
  static constexpr std::pair<std::string_view, const char*> kNames[] = {
      {"Space", "space"},
      {"Tab", "Tab"},
      {"Enter", "Return"},
      {"Escape", "Escape"},
      {"Backspace", "BackSpace"},
      {"Delete", "Delete"},
      {"Insert", "Insert"},
      {"Home", "Home"},
      {"End", "End"},
      {"PageUp", "Page_Up"},
      {"PageDown", "Page_Down"},
      {"Up", "Up"},
      {"Down", "Down"},
      {"Left", "Left"},
      {"Right", "Right"},
      {"Plus", "plus"},
      {"Minus", "minus"},
      {"Comma", "comma"},
      {"Period", "period"},
      {"Slash", "slash"},
      {"Semicolon", "semicolon"},
      {"Equal", "equal"},
      {",", "comma"},
      {".", "period"},
      {"-", "minus"},
      {"=", "equal"},
      {"/", "slash"},
      {";", "semicolon"},
      {"'", "apostrophe"},
      {"[", "bracketleft"},
      {"]", "bracketright"},
      {"\\", "backslash"},
      {"`", "grave"},
  };
  for (const auto& [name, gtk_name] : kNames) {
    if (key == name) return gtk_name;
  }
  return nullptr;
}

// "CmdOrCtrl+Q" -> "<Primary>q"; an Error when GTK cannot bind it.
Result<std::string> gtk_accelerator(const std::string& text) {
  auto parsed = Accelerator::parse(text);
  if (!parsed) return parsed.error();
  const Accelerator& accelerator = parsed.value();
  std::string result;
  if (accelerator.primary) result += "<Primary>";
  if (accelerator.shift) result += "<Shift>";
  if (accelerator.alt) result += "<Alt>";
  if (const char* name = gtk_key_name(accelerator.key)) {
    result += name;
  } else if (accelerator.key.size() == 1) {
    result += static_cast<char>(g_ascii_tolower(accelerator.key[0]));
  } else {
    result += accelerator.key;  // F1..F24
  }
  guint key = 0;
  GdkModifierType modifiers{};
  gtk_accelerator_parse(result.c_str(), &key, &modifiers);
  if (key == 0) return make_error("accelerator \"" + text + "\" cannot be bound");
  return result;
}

// The window an action was activated in: the one whose menu bar was used or that received the
// accelerator's key press.
ShellWindow* shell_window(ShellApp& app, GtkWindow* native) {
  for (ShellWindow* window : app.windows()) {
    if (window->gtk_window() == native) return window;
  }
  return nullptr;
}

void run_standard(ShellApp& app, GtkWindow* native, Standard action) {
  ShellWindow* window = shell_window(app, native);
  if (window == nullptr) return;
  const WindowConfig& config = window->config();
  auto edit = [&](const char* name, const char* command) {
    if (window->web_view() != nullptr) offer_edit_to_page(window->web_view(), name, command);
  };
  switch (action) {
    case Standard::CloseWindow:
      // A close request, as the close button: the window-event handler decides.
      (void)window->close();
      break;
    case Standard::Undo:
      edit("undo", WEBKIT_EDITING_COMMAND_UNDO);
      break;
    case Standard::Redo:
      edit("redo", WEBKIT_EDITING_COMMAND_REDO);
      break;
    case Standard::Cut:
      edit("cut", WEBKIT_EDITING_COMMAND_CUT);
      break;
    case Standard::Copy:
      edit("copy", WEBKIT_EDITING_COMMAND_COPY);
      break;
    case Standard::Paste:
      if (window->web_view() != nullptr) offer_paste_to_page(window->web_view());
      break;
    case Standard::SelectAll:
      edit("selectAll", WEBKIT_EDITING_COMMAND_SELECT_ALL);
      break;
    case Standard::Fullscreen:
      if (config.resizable) toggle_fullscreen(native);
      break;
    case Standard::Minimize:
      if (config.minimizable) gtk_window_iconify(native);
      break;
    case Standard::Zoom:
      if (config.maximizable && config.resizable) toggle_maximized(native);
      break;
  }
}

void free_menu_state(gpointer data) { delete static_cast<MenuState*>(data); }

MenuState& menu_state(ShellApp& app) {
  GObject* object = G_OBJECT(app.gtk_application());
  auto* state = static_cast<MenuState*>(g_object_get_data(object, kStateKey));
  if (state == nullptr) {
    state = new MenuState{};
    g_object_set_data_full(object, kStateKey, state,
                           callback_function<"menu state", &free_menu_state>());
  }
  return *state;
}

void on_custom_activate(GSimpleAction*, GVariant* parameter, gpointer data) {
  auto* app = static_cast<ShellApp*>(data);
  app->dispatch_menu_event(MenuEvent{g_variant_get_string(parameter, nullptr)});
}

struct StandardAction {
  ShellApp* app;
  GtkWindow* window;  // the action's owner: valid whenever the action can be activated
  Standard action;
};

void on_standard_activate(GSimpleAction*, GVariant*, gpointer data) {
  const auto* target = static_cast<const StandardAction*>(data);
  run_standard(*target->app, target->window, target->action);
}

void free_standard_action(gpointer data, GClosure*) { delete static_cast<StandardAction*>(data); }

// Shown while the model has menus: no empty strip before a menu is installed.
void show_while_menus(GMenuModel* model, gint, gint, gint, gpointer menu_bar) {
  gtk_widget_set_visible(GTK_WIDGET(menu_bar), g_menu_model_get_n_items(model) > 0);
}

// Adds the custom items' actions to the application once.
void ensure_app_action(ShellApp& app) {
  GActionMap* map = G_ACTION_MAP(app.gtk_application());
  if (g_action_map_lookup_action(map, kCustomAction) != nullptr) return;
  g_autoptr(GSimpleAction) custom = g_simple_action_new(kCustomAction, G_VARIANT_TYPE_STRING);
  connect<"menu item", &on_custom_activate>(custom, "activate", &app);
  g_action_map_add_action(map, G_ACTION(custom));
  g_autoptr(GSimpleAction) disabled = g_simple_action_new(kDisabledAction, G_VARIANT_TYPE_STRING);
  g_simple_action_set_enabled(disabled, FALSE);
  g_action_map_add_action(map, G_ACTION(disabled));
}

// The predefined items are actions of each window ("win."), so they act on the window whose
// menu bar or key press activated them.
void add_window_actions(ShellApp& app, GtkWindow* window) {
  GActionMap* map = G_ACTION_MAP(window);
  for (const StandardItem& item : kStandardItems) {
    g_autoptr(GSimpleAction) action = g_simple_action_new(item.action_name, nullptr);
    connect_owning<"menu item", &on_standard_activate, &free_standard_action>(
        action, "activate", new StandardAction{&app, window, item.action});
    g_action_map_add_action(map, G_ACTION(action));
  }
}

struct BuiltMenu {
  GMenu* bar = nullptr;                                     // owned
  std::vector<std::pair<std::string, std::string>> accels;  // detailed action, accelerator
};

// The items of one menu, in sections split at separators; submenus are built the same way.
Result<void> build_items(const std::vector<MenuItem>& items, GMenu* menu, BuiltMenu& built) {
  g_autoptr(GMenu) section = g_menu_new();
  auto close_section = [&] {
    if (g_menu_model_get_n_items(G_MENU_MODEL(section)) > 0) {
      g_menu_append_section(menu, nullptr, G_MENU_MODEL(section));
    }
    g_clear_object(&section);
    section = g_menu_new();
  };

  for (const MenuItem& item : items) {
    switch (item.kind) {
      case Kind::Separator:
        close_section();
        break;
      case Kind::Services:
      case Kind::Hide:
      case Kind::HideOthers:
      case Kind::ShowAll:
        break;  // no Linux counterpart
      case Kind::Submenu: {
        g_autoptr(GMenu) submenu = g_menu_new();
        if (auto result = build_items(item.items, submenu, built); !result) return result;
        g_menu_append_submenu(section, menu_label(item.text).c_str(), G_MENU_MODEL(submenu));
        break;
      }
      case Kind::Custom: {
        if (item.id.empty()) return make_error("a custom menu item has no identifier");
        // A disabled item names the action that is never enabled: GTK greys it out, and its
        // accelerator, still shown, leaves the key to the focused widget.
        const std::string action = app_action(item.enabled ? kCustomAction : kDisabledAction);
        g_autoptr(GMenuItem) entry = g_menu_item_new(menu_label(item.text).c_str(), nullptr);
        g_menu_item_set_action_and_target_value(entry, action.c_str(),
                                                g_variant_new_string(item.id.c_str()));
        if (!item.accelerator.empty()) {
          auto accel = gtk_accelerator(item.accelerator);
          if (!accel) return make_error("menu item " + item.id + ": " + accel.error().message);
          g_autoptr(GVariant) target = g_variant_ref_sink(g_variant_new_string(item.id.c_str()));
          g_autofree char* detailed = g_action_print_detailed_name(action.c_str(), target);
          built.accels.emplace_back(detailed, accel.value());
        }
        g_menu_append_item(section, entry);
        break;
      }
      default: {
        const StandardItem* standard = standard_item(item.kind);
        if (standard == nullptr) return make_error("unknown predefined menu item");
        const std::string label = item.text.empty() ? standard->label : menu_label(item.text);
        g_autoptr(GMenuItem) entry =
            g_menu_item_new(label.c_str(), window_action(standard->action_name).c_str());
        if (standard->accel != nullptr) {
          built.accels.emplace_back(window_action(standard->action_name), standard->accel);
        }
        g_menu_append_item(section, entry);
        break;
      }
    }
  }
  close_section();
  return {};
}

Result<void> build_submenu(const Submenu& submenu, GMenu* bar, BuiltMenu& built) {
  g_autoptr(GMenu) menu = g_menu_new();
  if (auto result = build_items(submenu.items, menu, built); !result) return result;
  g_menu_append_submenu(bar, menu_label(submenu.title).c_str(), G_MENU_MODEL(menu));
  return {};
}

}  // namespace

Result<void> install_menu(ShellApp& app, const Menu& menu) {
  if (app.gtk_application() == nullptr) return make_error("the application is not running");

  BuiltMenu built;
  g_autoptr(GMenu) bar = g_menu_new();
  for (const Submenu& submenu : menu.submenus) {
    if (auto result = build_submenu(submenu, bar, built); !result) return result;
  }

  ensure_app_action(app);
  MenuState& state = menu_state(app);
  const char* none[] = {nullptr};
  for (const std::string& action : state.bound_actions) {
    gtk_application_set_accels_for_action(app.gtk_application(), action.c_str(), none);
  }
  state.bound_actions.clear();
  for (const auto& [action, accel] : built.accels) {
    const char* accels[] = {accel.c_str(), nullptr};
    gtk_application_set_accels_for_action(app.gtk_application(), action.c_str(), accels);
    state.bound_actions.push_back(action);
  }
  // The menu bars follow their model; the earlier menu is dropped.
  g_menu_remove_all(state.root.get());
  const int count = g_menu_model_get_n_items(G_MENU_MODEL(bar));
  for (int i = 0; i < count; ++i) {
    g_autoptr(GMenuItem) submenu = g_menu_item_new_from_model(G_MENU_MODEL(bar), i);
    g_menu_append_item(state.root.get(), submenu);
  }
  return {};
}

void connect_menu_window(ShellWindow& window) {
  bool configured = false;
  for (const WindowConfig& config : window.app().context().windows) {
    if (config.label == window.label()) configured = true;
  }
  GtkWindow* native = window.gtk_window();
  if (native == nullptr || !GTK_IS_APPLICATION_WINDOW(native)) return;
  add_window_actions(window.app(), native);
  GtkWidget* content = gtk_bin_get_child(GTK_BIN(native));
  if (!configured || content == nullptr) return;

  // The window's content goes below a menu bar bound to the application's menu model.
  MenuState& state = menu_state(window.app());
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  GtkWidget* menu_bar = gtk_menu_bar_new_from_model(G_MENU_MODEL(state.root.get()));
  {
    // Held while it is between the two containers.
    auto moved = GObjectPtr<GtkWidget>::ref(content);
    gtk_container_remove(GTK_CONTAINER(native), content);
    gtk_box_pack_start(GTK_BOX(box), menu_bar, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), content, TRUE, TRUE, 0);
  }
  gtk_container_add(GTK_CONTAINER(native), box);
  gtk_widget_show(box);

  show_while_menus(G_MENU_MODEL(state.root.get()), 0, 0, 0, menu_bar);
  connect_while_alive<"menu model", &show_while_menus>(state.root.get(), "items-changed", menu_bar);
}

}  // namespace webshell::gtk
