// Backend-internal: one window of the GTK backend, a GtkApplicationWindow holding one
// WebKitWebView. Feature files of the backend (dialogs, drag-and-drop, print, drag region, menu)
// reach the native objects through this header.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>
#include <string_view>
#include <vector>

#include "ref_ptr.hpp"
#include "webshell/app.hpp"
#include "webshell/context.hpp"

namespace webshell::gtk {

class ShellApp;

// The key presses handed to the page that it has not answered yet. The web view answers a key
// at once and, once the page leaves it alone, hands it back by sending the same event through
// GTK again: that second pass must go on to the accelerators and the window's bindings, not to
// the page again (which would hand it back again, without end).
class PageKeys {
 public:
  struct Key {
    guint32 time = 0;
    guint keyval = 0;
    guint16 keycode = 0;
    guint state = 0;
    bool operator==(const Key&) const = default;
  };

  // The key is on its way to the page.
  void handed(const Key& key);
  // Whether the key is one the page had and handed back (then forgotten, with every key handed
  // before it: the page answers keys in order).
  bool handed_back(const Key& key);

 private:
  // The page answers within a few keys; a key it took is never handed back and ages out.
  static constexpr std::size_t kLimit = 64;
  std::vector<Key> pending_;
};

class ShellWindow final : public Window {
 public:
  // Builds the window and its web view and starts loading the page. Use ShellApp::create_window.
  ShellWindow(ShellApp& app, const WindowConfig& config);
  ~ShellWindow() override;
  ShellWindow(const ShellWindow&) = delete;
  ShellWindow& operator=(const ShellWindow&) = delete;

  const std::string& label() const override { return label_; }
  Result<void> show() override;
  Result<void> set_focus() override;
  Result<void> hide() override;
  Result<void> close() override;
  Result<void> set_title(std::string_view title) override;
  std::string title() const override;

  ShellApp& app() const { return app_; }
  GtkWindow* gtk_window() const { return window_; }
  WebKitWebView* web_view() const { return view_; }
  WebKitUserContentManager* content_manager() const { return content_manager_.get(); }
  const WindowConfig& config() const { return config_; }

  // Delivers one event to the page's listeners (nothing happens on a page of another origin).
  void deliver_event(std::string_view event, const Json& payload);

  // Destroys the native window without asking the window-event handler (application exit).
  void destroy();

 private:
  static gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_key_press(GtkWidget*, GdkEvent*, gpointer self);
  static void on_realize(GtkWidget*, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent load_event, gpointer self);
  static void on_zoom_changed(GObject*, GParamSpec*, gpointer self);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                        gpointer self);

  void install_scripts();
  void connect_view_signals();
  void dispatch(WindowEvent::Kind kind);

  ShellApp& app_;
  WindowConfig config_;
  std::string label_;
  GtkWindow* window_ = nullptr;  // owned by GTK (toplevel); nullptr once destroyed
  WebKitWebView* view_ = nullptr;
  GObjectPtr<WebKitUserContentManager> content_manager_;
  gint64 last_restart_ = 0;  // monotonic time the page was last loaded again after a crash
  PageKeys page_keys_;
};

}  // namespace webshell::gtk
