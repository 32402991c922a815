// The desktop's colour-scheme preference. The settings portal's org.freedesktop.appearance
// color-scheme (1 dark, 2 light) decides where it states one; otherwise GTK's own settings do
// (gtk-application-prefer-dark-theme, a theme whose name ends in "-dark", or GTK_THEME naming a
// dark theme or variant). GTK 3 does not read the portal itself, so a preference stated there
// is handed to GTK's settings for the menus and dialogs, and GTK's own value comes back when
// the portal no longer states one. Pages hear of every change through kColorSchemeEvent.
#include <optional>
#include <string_view>

#include "callbacks.hpp"
#include "features.hpp"
#include "gtk_app.hpp"
#include "ref_ptr.hpp"

namespace webshell::gtk {
namespace {

constexpr const char* kStateKey = "webshell-color-scheme";
constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettingsInterface = "org.freedesktop.portal.Settings";
constexpr const char* kAppearance = "org.freedesktop.appearance";
constexpr const char* kColorSchemeKey = "color-scheme";
constexpr const char* kPreferDark = "gtk-application-prefer-dark-theme";

enum class Stated { Nothing, Dark, Light };

bool ends_with_ignoring_case(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         g_ascii_strncasecmp(text.data() + text.size() - suffix.size(), suffix.data(),
                             suffix.size()) == 0;
}

// What GTK's own settings and environment ask for.
bool gtk_prefers_dark(GtkSettings* settings) {
  gboolean prefer_dark = FALSE;
  g_autofree char* theme = nullptr;
  g_object_get(settings, kPreferDark, &prefer_dark, "gtk-theme-name", &theme, nullptr);
  if (prefer_dark) return true;
  if (theme != nullptr && ends_with_ignoring_case(theme, "-dark")) return true;
  // GTK_THEME=Name:variant overrides the settings' theme.
  const char* forced = g_getenv("GTK_THEME");
  return forced != nullptr &&
         (ends_with_ignoring_case(forced, ":dark") || ends_with_ignoring_case(forced, "-dark"));
}

// The portal's value, unwrapped from as many variants as it comes in (Read answers v in v).
Stated stated_by(GVariant* value) {
  g_autoptr(GVariant) inner = g_variant_ref(value);
  while (g_variant_is_of_type(inner, G_VARIANT_TYPE_VARIANT)) {
    GVariant* next = g_variant_get_variant(inner);
    g_variant_unref(inner);
    inner = next;
  }
  if (!g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32)) return Stated::Nothing;
  switch (g_variant_get_uint32(inner)) {
    case 1:
      return Stated::Dark;
    case 2:
      return Stated::Light;
    default:
      return Stated::Nothing;
  }
}

struct ColorSchemeWatch {
  ShellApp* app = nullptr;
  GtkSettings* settings = nullptr;  // the default screen's, alive as long as the display
  GObjectPtr<GDBusConnection> bus;
  GObjectPtr<GCancellable> cancellable = GObjectPtr<GCancellable>::adopt(g_cancellable_new());
  guint subscription = 0;
  Stated stated = Stated::Nothing;
  std::optional<bool> gtk_own;  // GTK's prefer-dark value before the portal's was handed to it
  bool setting = false;         // GTK's settings are being changed from here
  bool dark = false;

  ColorSchemeWatch() = default;
  ColorSchemeWatch(const ColorSchemeWatch&) = delete;
  ColorSchemeWatch& operator=(const ColorSchemeWatch&) = delete;
  ~ColorSchemeWatch() {
    g_cancellable_cancel(cancellable.get());
    if (subscription != 0) g_dbus_connection_signal_unsubscribe(bus.get(), subscription);
    if (settings != nullptr) g_signal_handlers_disconnect_by_data(settings, this);
  }
};

void set_gtk_prefer_dark(ColorSchemeWatch& watch, bool dark) {
  watch.setting = true;
  g_object_set(watch.settings, kPreferDark, dark ? TRUE : FALSE, nullptr);
  watch.setting = false;
}

void update(ColorSchemeWatch& watch) {
  if (watch.stated == Stated::Nothing) {
    if (watch.gtk_own) set_gtk_prefer_dark(watch, *std::exchange(watch.gtk_own, std::nullopt));
  } else {
    if (!watch.gtk_own) {
      gboolean own = FALSE;
      g_object_get(watch.settings, kPreferDark, &own, nullptr);
      watch.gtk_own = own != FALSE;
    }
    set_gtk_prefer_dark(watch, watch.stated == Stated::Dark);
  }
  const bool dark = watch.stated == Stated::Nothing ? gtk_prefers_dark(watch.settings)
                                                    : watch.stated == Stated::Dark;
  if (dark == watch.dark) return;
  watch.dark = dark;
  (void)watch.app->emit(kColorSchemeEvent, Json{{"dark", dark}});
}

void on_gtk_setting_changed(GObject*, GParamSpec*, gpointer data) {
  auto* watch = static_cast<ColorSchemeWatch*>(data);
  if (!watch->setting) update(*watch);
}

void on_setting_changed(GDBusConnection*, const char*, const char*, const char*, const char*,
                        GVariant* parameters, gpointer data) {
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
  const char* name_space = nullptr;
  const char* key = nullptr;
  g_autoptr(GVariant) value = nullptr;
  g_variant_get(parameters, "(&s&sv)", &name_space, &key, &value);
  if (g_strcmp0(name_space, kAppearance) != 0 || g_strcmp0(key, kColorSchemeKey) != 0) return;
  auto* watch = static_cast<ColorSchemeWatch*>(data);
  watch->stated = stated_by(value);
  update(*watch);
}

void read_setting(ColorSchemeWatch& watch, bool read_one);

// The answer to ReadOne (read_one) or to the older Read. The watch outlives every call it did
// not cancel: a cancelled call's answer does not touch it.
template <bool read_one>
void on_setting_read(GObject* source, GAsyncResult* result, gpointer data) {
  g_autoptr(GError) error = nullptr;
  g_autoptr(GVariant) reply =
      g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
  auto* watch = static_cast<ColorSchemeWatch*>(data);
  if (reply == nullptr) {
    // Portals older than version 2 have only Read; without a portal GTK's settings decide.
    if (read_one && g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD)) {
      read_setting(*watch, false);
    }
    return;
  }
  g_autoptr(GVariant) value = g_variant_get_child_value(reply, 0);
  watch->stated = stated_by(value);
  update(*watch);
}

void read_setting(ColorSchemeWatch& watch, bool read_one) {
  g_dbus_connection_call(watch.bus.get(), kPortalName, kPortalPath, kSettingsInterface,
                         read_one ? "ReadOne" : "Read",
                         g_variant_new("(ss)", kAppearance, kColorSchemeKey), G_VARIANT_TYPE("(v)"),
                         G_DBUS_CALL_FLAGS_NONE, -1, watch.cancellable.get(),
                         read_one ? callback_function<"portal setting", &on_setting_read<true>>()
                                  : callback_function<"portal setting", &on_setting_read<false>>(),
                         &watch);
}

void free_watch(gpointer data) { delete static_cast<ColorSchemeWatch*>(data); }

ColorSchemeWatch* find_watch(const ShellApp& app) {
  return static_cast<ColorSchemeWatch*>(
      g_object_get_data(G_OBJECT(app.gtk_application()), kStateKey));
}

}  // namespace

void follow_color_scheme(ShellApp& app) {
  if (app.gtk_application() == nullptr || find_watch(app) != nullptr) return;
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) return;
  auto* watch = new ColorSchemeWatch{};
  watch->app = &app;
  watch->settings = settings;
  watch->dark = gtk_prefers_dark(settings);
  g_object_set_data_full(G_OBJECT(app.gtk_application()), kStateKey, watch,
                         callback_function<"colour scheme", &free_watch>());
  for (const char* property :
       {"notify::gtk-theme-name", "notify::gtk-application-prefer-dark-theme"}) {
    connect<"colour scheme", &on_gtk_setting_changed>(settings, property, watch);
  }
  GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(app.gtk_application()));
  if (bus == nullptr) return;
  watch->bus = GObjectPtr<GDBusConnection>::ref(bus);
  watch->subscription = g_dbus_connection_signal_subscribe(
      bus, kPortalName, kSettingsInterface, "SettingChanged", kPortalPath, kAppearance,
      G_DBUS_SIGNAL_FLAGS_NONE, callback_function<"portal setting changed", &on_setting_changed>(),
      watch, nullptr);
  read_setting(*watch, true);
}

bool ShellApp::prefers_dark_style() const {
  const ColorSchemeWatch* watch = find_watch(*this);
  if (watch != nullptr) return watch->dark;
  GtkSettings* settings = gtk_settings_get_default();
  return settings != nullptr && gtk_prefers_dark(settings);
}

}  // namespace webshell::gtk
