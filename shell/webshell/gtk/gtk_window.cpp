#include "gtk_window.hpp"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "callbacks.hpp"
#include "features.hpp"
#include "gtk_app.hpp"
#include "webkit_transport.hpp"

namespace webshell::gtk {

namespace {

std::string page_path(std::string_view page) {
  while (page.starts_with("./")) page.remove_prefix(2);
  while (page.starts_with("/")) page.remove_prefix(1);
  return std::string(page);
}

Result<void> gone() { return make_error("the window no longer exists"); }

// The query of a page loaded again after its web process ended unexpectedly.
constexpr const char* kWebProcessEndedQuery = "web-process-ended";
// A page whose web process ends again within this time (microseconds) is left as it is.
constexpr gint64 kRestartSpacing = 10 * G_USEC_PER_SEC;

}  // namespace

ShellWindow::ShellWindow(ShellApp& app, const WindowConfig& config)
    : app_(app), config_(config), label_(config.label) {
  content_manager_ = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  install_scripts();
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app.web_context(),
                                       "user-content-manager", content_manager_.get(), "settings",
                                       app.web_settings(), nullptr));

  window_ = GTK_WINDOW(gtk_application_window_new(app.gtk_application()));
  gtk_window_set_title(window_, config.title.c_str());
  gtk_window_set_default_size(window_, config.width, config.height);
  if (config.resizable) {
    if (config.min_width || config.min_height) {
      gtk_widget_set_size_request(GTK_WIDGET(view_), config.min_width.value_or(-1),
                                  config.min_height.value_or(-1));
    }
  } else {
    // A window that cannot be resized takes its content's requested size.
    gtk_window_set_resizable(window_, FALSE);
    gtk_widget_set_size_request(GTK_WIDGET(view_), config.width, config.height);
  }
  gtk_window_set_deletable(window_, config.closable);
  if (config.centered) gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  const Icon& icon = app.context().window_icon;
  if (icon.width > 0 && icon.height > 0 &&
      icon.rgba.size() == static_cast<std::size_t>(icon.width) * icon.height * 4) {
    g_autoptr(GBytes) pixels = g_bytes_new(icon.rgba.data(), icon.rgba.size());
    g_autoptr(GdkPixbuf) pixbuf = gdk_pixbuf_new_from_bytes(
        pixels, GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height, icon.width * 4);
    gtk_window_set_icon(window_, pixbuf);
  }
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_widget_show(GTK_WIDGET(view_));

  connect<"delete-event", &on_delete_event>(window_, "delete-event", this);
  connect<"destroy", &on_destroy>(window_, "destroy", this);
  connect<"focus-in-event", &on_focus_in>(window_, "focus-in-event", this);
  connect<"focus-out-event", &on_focus_out>(window_, "focus-out-event", this);
  connect<"key-press-event", &on_key_press>(window_, "key-press-event", this);
  connect<"realize", &on_realize>(window_, "realize", this);
  connect_view_signals();
  connect_window_features(*this);

  std::string uri = app.origin_guard().origin() + "/" + page_path(config.page);
  webkit_web_view_load_uri(view_, uri.c_str());
  if (config.visible) {
    if (config.focused) {
      gtk_window_present(window_);
    } else {
      gtk_widget_show(GTK_WIDGET(window_));
    }
  }
}

ShellWindow::~ShellWindow() {
  if (window_ != nullptr) {
    g_signal_handlers_disconnect_by_data(window_, this);
    g_signal_handlers_disconnect_by_data(view_, this);
    gtk_widget_destroy(GTK_WIDGET(window_));
    window_ = nullptr;
    view_ = nullptr;
  }
  transport::uninstall(*this);
}

void ShellWindow::install_scripts() {
  transport::install(*this);
  if (!config_.initialization_script.empty()) {
    transport::add_page_script(content_manager_.get(), app_.origin_guard(),
                               config_.initialization_script);
  }
}

void ShellWindow::connect_view_signals() {
  connect<"load-changed", &on_load_changed>(view_, "load-changed", this);
  connect<"decide-policy", &on_decide_policy>(view_, "decide-policy", this);
  connect<"zoom-level", &on_zoom_changed>(view_, "notify::zoom-level", this);
  connect<"web-process-terminated", &on_web_process_terminated>(view_, "web-process-terminated",
                                                                this);
}

Result<void> ShellWindow::show() {
  if (window_ == nullptr) return gone();
  gtk_widget_show(GTK_WIDGET(window_));
  return {};
}

Result<void> ShellWindow::set_focus() {
  if (window_ == nullptr) return gone();
  gtk_window_present(window_);
  return {};
}

Result<void> ShellWindow::hide() {
  if (window_ == nullptr) return gone();
  gtk_widget_hide(GTK_WIDGET(window_));
  return {};
}

Result<void> ShellWindow::close() {
  if (window_ == nullptr) return gone();
  gtk_window_close(window_);
  return {};
}

Result<void> ShellWindow::set_title(std::string_view title) {
  if (window_ == nullptr) return gone();
  gtk_window_set_title(window_, std::string(title).c_str());
  return {};
}

std::string ShellWindow::title() const {
  const char* title = window_ != nullptr ? gtk_window_get_title(window_) : nullptr;
  return title != nullptr ? title : "";
}

void ShellWindow::deliver_event(std::string_view event, const Json& payload) {
  if (view_ == nullptr) return;
  const char* uri = webkit_web_view_get_uri(view_);
  if (uri == nullptr || !app_.origin_guard().is_own(uri)) return;
  transport::deliver_event(view_, event, payload);
}

void ShellWindow::destroy() {
  if (window_ != nullptr) gtk_widget_destroy(GTK_WIDGET(window_));
}

void ShellWindow::dispatch(WindowEvent::Kind kind) {
  WindowEvent event;
  event.kind = kind;
  app_.dispatch_window_event(*this, event);
}

gboolean ShellWindow::on_delete_event(GtkWidget*, GdkEvent*, gpointer self) {
  auto* window = static_cast<ShellWindow*>(self);
  WindowEvent event;
  event.kind = WindowEvent::Kind::CloseRequested;
  event.reopenable = window->app_.is_single_instance();
  window->app_.dispatch_window_event(*window, event);
  if (event.exit_requested()) {
    ShellApp& app = window->app_;
    app.post([&app] { app.request_exit(std::nullopt); });
  }
  return event.close_prevented() ? TRUE : FALSE;
}

void ShellWindow::on_destroy(GtkWidget*, gpointer self) {
  auto* window = static_cast<ShellWindow*>(self);
  g_signal_handlers_disconnect_by_data(window->view_, window);
  g_signal_handlers_disconnect_by_data(window->window_, window);
  window->window_ = nullptr;
  window->view_ = nullptr;
  window->dispatch(WindowEvent::Kind::Destroyed);
  window->app_.window_destroyed(window);  // may schedule this object's deletion
}

gboolean ShellWindow::on_focus_in(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<ShellWindow*>(self)->dispatch(WindowEvent::Kind::Focused);
  return FALSE;
}

void PageKeys::handed(const Key& key) {
  if (pending_.size() == kLimit) pending_.erase(pending_.begin());
  pending_.push_back(key);
}

bool PageKeys::handed_back(const Key& key) {
  auto found = std::find(pending_.begin(), pending_.end(), key);
  if (found == pending_.end()) return false;
  pending_.erase(pending_.begin(), found + 1);
  return true;
}

// The page takes a key before the menu accelerators do, so that a shortcut is handled in order
// after the keys typed before it (a Ctrl+S after typing saves what was typed). The web view
// answers at once and hands back a key the page leaves alone; that key then takes GTK's usual
// way (accelerators, then the web view, which lets a handed-back key through, then the window's
// bindings) without being handed to the page a second time.
gboolean ShellWindow::on_key_press(GtkWidget* widget, GdkEvent* event, gpointer self) {
  GtkWindow* window = GTK_WINDOW(widget);
  GtkWidget* focus = gtk_window_get_focus(window);
  if (focus == nullptr || !WEBKIT_IS_WEB_VIEW(focus)) return FALSE;
  const auto* key_event = reinterpret_cast<const GdkEventKey*>(event);
  const PageKeys::Key key{key_event->time, key_event->keyval, key_event->hardware_keycode,
                          key_event->state};
  PageKeys& page_keys = static_cast<ShellWindow*>(self)->page_keys_;
  if (page_keys.handed_back(key)) return FALSE;
  page_keys.handed(key);
  return gtk_window_propagate_key_event(window, reinterpret_cast<GdkEventKey*>(event));
}

gboolean ShellWindow::on_focus_out(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<ShellWindow*>(self)->dispatch(WindowEvent::Kind::Unfocused);
  return FALSE;
}

void ShellWindow::on_realize(GtkWidget* widget, gpointer self) {
  const WindowConfig& config = static_cast<ShellWindow*>(self)->config_;
  if (config.minimizable && config.maximizable && config.resizable && config.closable) return;
  // Window-manager hints for the buttons and actions the window does not offer.
  int functions = GDK_FUNC_MOVE;
  if (config.resizable) functions |= GDK_FUNC_RESIZE;
  if (config.minimizable) functions |= GDK_FUNC_MINIMIZE;
  if (config.maximizable) functions |= GDK_FUNC_MAXIMIZE;
  if (config.closable) functions |= GDK_FUNC_CLOSE;
  GdkWindow* native = gtk_widget_get_window(widget);
  if (native != nullptr) gdk_window_set_functions(native, static_cast<GdkWMFunction>(functions));
}

gboolean ShellWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                       WebKitPolicyDecisionType type, gpointer self) {
  auto* window = static_cast<ShellWindow*>(self);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      std::string_view uri =
          webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      if (window->app_.origin_guard().allows_navigation(uri)) return FALSE;
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    default:
      return FALSE;
  }
}

void ShellWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent load_event, gpointer self) {
  auto* window = static_cast<ShellWindow*>(self);
  if (load_event == WEBKIT_LOAD_COMMITTED) {
    // The window shows another page now (a reload, a navigation, a restart after a crash):
    // the transfers the old page left go with it.
    window->app_.router().payloads().forget_window(window->label_);
    return;
  }
  // Start-up measurements (bench/startup.mjs): the moment each page's load finishes.
  static const bool trace = g_getenv("WEBSHELL_TRACE_LOAD") != nullptr;
  if (load_event != WEBKIT_LOAD_FINISHED || !trace) return;
  // Monotonic clock, microseconds: comparable with the launcher's own clock.
  std::fprintf(stderr, "webshell-trace: load-finished %s %lld\n", window->label_.c_str(),
               static_cast<long long>(g_get_monotonic_time()));
}

void ShellWindow::on_zoom_changed(GObject* view, GParamSpec*, gpointer) {
  WebKitWebView* web_view = WEBKIT_WEB_VIEW(view);
  if (webkit_web_view_get_zoom_level(web_view) != 1.0) {
    webkit_web_view_set_zoom_level(web_view, 1.0);
  }
}

void ShellWindow::on_web_process_terminated(WebKitWebView* view,
                                            WebKitWebProcessTerminationReason reason,
                                            gpointer self) {
  auto* window = static_cast<ShellWindow*>(self);
  std::fprintf(stderr, "webshell: the web process of window \"%s\" ended (reason %d)\n",
               window->label_.c_str(), static_cast<int>(reason));
  // Ended on purpose by the shell itself: nothing to bring back.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  // A page that brings its web process down again right away is not restarted in a loop.
  const gint64 now = g_get_monotonic_time();
  if (window->last_restart_ != 0 && now - window->last_restart_ < kRestartSpacing) return;
  window->last_restart_ = now;
  // A crash or the memory limit: the window's page starts again in a new web process, told
  // why by the query, so it can say so and offer what it kept.
  std::string uri = window->app_.origin_guard().origin() + "/" + page_path(window->config_.page) +
                    "?" + kWebProcessEndedQuery;
  webkit_web_view_load_uri(view, uri.c_str());
}

}  // namespace webshell::gtk
