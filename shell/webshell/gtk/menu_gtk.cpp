// The application menu on GTK: one GMenuModel, rendered as a GtkMenuBar above the web view of
// each window declared in the configuration (the main window). Windows made at run time, such
// as an About box, keep their whole inner size for their page; the menu's accelerators work in
// every window. Custom items reach the menu-event handler; the predefined items act on the
// focused window. Services, Hide, Hide Others and Show All have no meaning on Linux and are
// left out; separators become section breaks, so none is doubled, leading or trailing.
// The editing items are first offered to the page (see offer_edit_to_page).
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "callbacks.hpp"
#include "features.hpp"
#include "gobject_ptr.hpp"
#include "gtk_app.hpp"
#include "gtk_window.hpp"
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
  GMenu* root = g_menu_new();
  std::vector<std::string> bound_actions;  // detailed action names with accelerators
  MenuState() = default;
  MenuState(const MenuState&) = delete;
  MenuState& operator=(const MenuState&) = delete;
  ~MenuState() { g_object_unref(root); }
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

struct EditOffer {
  std::string command;  // WebKit's editing command, run when the page leaves the item to it
  bool copies = false;  // Cut or Copy: what the page copied goes onto the desktop's clipboard
};

// What a page copied, offered on the desktop's clipboard as HTML and as text.
struct CopiedContent {
  std::string html;
  std::string text;
};

constexpr guint kHtmlTarget = 0;
constexpr guint kTextTarget = 1;

void on_clipboard_get(GtkClipboard*, GtkSelectionData* selection, guint info, gpointer data) {
  const auto* content = static_cast<const CopiedContent*>(data);
  if (info == kHtmlTarget) {
    gtk_selection_data_set(selection, gdk_atom_intern_static_string("text/html"), 8,
                           reinterpret_cast<const guchar*>(content->html.data()),
                           static_cast<gint>(content->html.size()));
  } else {
    gtk_selection_data_set_text(selection, content->text.c_str(),
                                static_cast<gint>(content->text.size()));
  }
}

void on_clipboard_clear(GtkClipboard*, gpointer data) { delete static_cast<CopiedContent*>(data); }

void put_on_clipboard(WebKitWebView* view, CopiedContent content) {
  GtkClipboard* clipboard = gtk_widget_get_clipboard(GTK_WIDGET(view), GDK_SELECTION_CLIPBOARD);
  GtkTargetList* list = gtk_target_list_new(nullptr, 0);
  if (!content.html.empty()) {
    gtk_target_list_add(list, gdk_atom_intern_static_string("text/html"), 0, kHtmlTarget);
  }
  gtk_target_list_add_text_targets(list, kTextTarget);
  gint count = 0;
  GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &count);
  gtk_target_list_unref(list);
  auto* owned = new CopiedContent(std::move(content));
  if (!gtk_clipboard_set_with_data(clipboard, targets, static_cast<guint>(count),
                                   callback_function<"clipboard get", &on_clipboard_get>(),
                                   callback_function<"clipboard clear", &on_clipboard_clear>(),
                                   owned)) {
    delete owned;
  }
  gtk_target_table_free(targets, count);
}

// The page's answer to an offer, {taken, clipboard}: whether it took the item, and for Cut and
// Copy what it copied ({html, text}).
void on_edit_offered(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<EditOffer> offer(static_cast<EditOffer*>(data));
  auto* view = WEBKIT_WEB_VIEW(source);
  g_autoptr(GError) error = nullptr;
  g_autoptr(JSCValue) value = webkit_web_view_evaluate_javascript_finish(view, result, &error);
  Json answer;
  if (value != nullptr && jsc_value_is_string(value)) {
    g_autofree char* text = jsc_value_to_string(value);
    answer = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  }
  const bool taken = answer.is_object() && answer.value("taken", false) == true;
  if (!taken) {
    webkit_web_view_execute_editing_command(view, offer->command.c_str());
    return;
  }
  if (!offer->copies) return;
  auto copied = answer.find("clipboard");
  if (copied == answer.end() || !copied->is_object()) return;
  auto string_member = [&](const char* key) {
    auto it = copied->find(key);
    return it != copied->end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  CopiedContent content{string_member("html"), string_member("text")};
  if (!content.html.empty() || !content.text.empty()) put_on_clipboard(view, std::move(content));
}

// An editing item goes to the page first, as a cancelable "webshell:edit" event on `window`
// whose detail names it ("undo", "redo", "cut", "copy", "paste", "selectAll"): an editor
// with a history of its own takes it by cancelling the event. Otherwise (and when the page
// cannot be asked) WebKit's editing command acts on the focused element. `clipboard`, when
// given, becomes the event's `clipboard` member; for Cut and Copy, the page that takes the item
// leaves what it copied in that member, and it goes onto the desktop's clipboard.
void offer_edit_to_page(WebKitWebView* view, const char* name, const char* command,
                        const Json* clipboard = nullptr) {
  std::string script = std::string("(() => { const event = new CustomEvent('webshell:edit', ") +
                       "{detail: '" + name + "', cancelable: true});";
  if (clipboard != nullptr) {
    // ASCII only, invalid UTF-8 replaced: the text is a valid script literal whatever it holds.
    script += " event.clipboard = " +
              clipboard->dump(-1, ' ', /*ensure_ascii=*/true, Json::error_handler_t::replace) + ";";
  }
  script +=
      " const taken = !window.dispatchEvent(event);"
      " return JSON.stringify({ taken, clipboard: event.clipboard ?? null }); })()";
  const bool copies = std::string_view(name) == "cut" || std::string_view(name) == "copy";
  webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                      callback_function<"edit offer", &on_edit_offered>(),
                                      new EditOffer{command, copies});
}

// Paste: the clipboard as the desktop holds it, read here and handed to the page with the item
// ({html, text}, each "" when the clipboard has none), so an editor inserts it through its own
// paste handling; WebKit's Paste does not reach an editor that draws its document itself.
struct PasteOffer {
  GObjectPtr<WebKitWebView> view;
  std::string html;
};

// Clipboard HTML as UTF-8: some programs offer it as UTF-16 with a byte-order mark.
std::string html_of(GtkSelectionData* data) {
  const gint length = data != nullptr ? gtk_selection_data_get_length(data) : -1;
  if (length <= 0) return {};
  const auto* bytes = reinterpret_cast<const char*>(gtk_selection_data_get_data(data));
  const std::string_view raw(bytes, static_cast<std::size_t>(length));
  if (raw.starts_with("\xff\xfe") || raw.starts_with("\xfe\xff")) {
    gsize written = 0;
    g_autofree char* converted = g_convert(raw.data(), static_cast<gssize>(raw.size()), "UTF-8",
                                           "UTF-16", nullptr, &written, nullptr);
    if (converted == nullptr) return {};
    std::string html(converted, written);
    if (html.starts_with("\xef\xbb\xbf")) html.erase(0, 3);  // the mark itself
    return html;
  }
  return std::string(raw);
}

void on_paste_text_received(GtkClipboard*, const gchar* text, gpointer data) {
  std::unique_ptr<PasteOffer> offer(static_cast<PasteOffer*>(data));
  const Json clipboard = {{"html", std::move(offer->html)}, {"text", text != nullptr ? text : ""}};
  offer_edit_to_page(offer->view.get(), "paste", WEBKIT_EDITING_COMMAND_PASTE, &clipboard);
}

void on_paste_html_received(GtkClipboard* clipboard, GtkSelectionData* selection, gpointer data) {
  auto* offer = static_cast<PasteOffer*>(data);
  offer->html = html_of(selection);
  gtk_clipboard_request_text(clipboard,
                             callback_function<"clipboard text", &on_paste_text_received>(), offer);
}

void offer_paste_to_page(WebKitWebView* view) {
  GtkClipboard* clipboard = gtk_widget_get_clipboard(GTK_WIDGET(view), GDK_SELECTION_CLIPBOARD);
  gtk_clipboard_request_contents(clipboard, gdk_atom_intern_static_string("text/html"),
                                 callback_function<"clipboard html", &on_paste_html_received>(),
                                 new PasteOffer{GObjectPtr<WebKitWebView>::ref(view), {}});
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
    case Standard::Fullscreen: {
      if (!config.resizable) break;
      GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(native));
      const bool fullscreen =
          gdk != nullptr && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
      if (fullscreen) {
        gtk_window_unfullscreen(native);
      } else {
        gtk_window_fullscreen(native);
      }
      break;
    }
    case Standard::Minimize:
      if (config.minimizable) gtk_window_iconify(native);
      break;
    case Standard::Zoom:
      if (!config.maximizable || !config.resizable) break;
      if (gtk_window_is_maximized(native)) {
        gtk_window_unmaximize(native);
      } else {
        gtk_window_maximize(native);
      }
      break;
  }
}

MenuState& menu_state(ShellApp& app) {
  GObject* object = G_OBJECT(app.gtk_application());
  auto* state = static_cast<MenuState*>(g_object_get_data(object, kStateKey));
  if (state == nullptr) {
    state = new MenuState{};
    g_object_set_data_full(object, kStateKey, state,
                           [](gpointer data) { delete static_cast<MenuState*>(data); });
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

// Adds the custom items' actions to the application once.
void ensure_app_action(ShellApp& app) {
  GActionMap* map = G_ACTION_MAP(app.gtk_application());
  if (g_action_map_lookup_action(map, kCustomAction) != nullptr) return;
  g_autoptr(GSimpleAction) custom = g_simple_action_new(kCustomAction, G_VARIANT_TYPE_STRING);
  g_signal_connect(custom, "activate", (callback<"menu item", &on_custom_activate>()), &app);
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
    g_signal_connect_data(
        action, "activate", (callback<"menu item", &on_standard_activate>()),
        new StandardAction{&app, window, item.action},
        [](gpointer data, GClosure*) { delete static_cast<StandardAction*>(data); },
        GConnectFlags{});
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
  g_menu_remove_all(state.root);
  const int count = g_menu_model_get_n_items(G_MENU_MODEL(bar));
  for (int i = 0; i < count; ++i) {
    g_autoptr(GMenuItem) submenu = g_menu_item_new_from_model(G_MENU_MODEL(bar), i);
    g_menu_append_item(state.root, submenu);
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
  GtkWidget* menu_bar = gtk_menu_bar_new_from_model(G_MENU_MODEL(state.root));
  g_object_ref(content);
  gtk_container_remove(GTK_CONTAINER(native), content);
  gtk_box_pack_start(GTK_BOX(box), menu_bar, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), content, TRUE, TRUE, 0);
  g_object_unref(content);
  gtk_container_add(GTK_CONTAINER(native), box);
  gtk_widget_show(box);

  // Shown while the model has menus: no empty strip before a menu is installed.
  auto update = +[](GMenuModel* model, gint, gint, gint, gpointer widget) {
    gtk_widget_set_visible(GTK_WIDGET(widget), g_menu_model_get_n_items(model) > 0);
  };
  update(G_MENU_MODEL(state.root), 0, 0, 0, menu_bar);
  g_signal_connect_object(state.root, "items-changed", G_CALLBACK(update), menu_bar,
                          GConnectFlags{});
}

}  // namespace webshell::gtk
