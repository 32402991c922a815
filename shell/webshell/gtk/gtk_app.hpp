// Backend-internal: the GTK 3 + WebKitGTK 4.1 application. A single-instance GtkApplication
// with the context's identifier, one shared WebKitWebContext with persistent website data,
// the page served from <scheme>://localhost/ out of the asset table, windows by label.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "origin_guard.hpp"
#include "ref_ptr.hpp"
#include "webshell/bridge.hpp"
#include "webshell/builder.hpp"

namespace webshell::gtk {

class ShellWindow;

class ShellApp final : public Application {
 public:
  ShellApp(Context context, Hooks hooks, StateRegistry state);
  ~ShellApp() override;
  ShellApp(const ShellApp&) = delete;
  ShellApp& operator=(const ShellApp&) = delete;

  int run(std::function<void(App&, RunEvent&)> on_run_event) override;
  const Context& context() const override { return context_; }
  Window* get_window(std::string_view label) override;
  Result<Window*> create_window(const WindowConfig& config) override;
  void exit(int status) override;
  Result<void> emit(std::string_view event, const Json& payload) override;
  Result<void> set_menu(const Menu& menu) override;
  void on_menu_event(std::function<void(App&, const MenuEvent&)> handler) override;
  void run_after(std::chrono::milliseconds delay, std::function<void()> task) override;
  void ask(const Question& question, std::function<void(bool)> answered) override;
  // recent_documents.cpp and color_scheme.cpp.
  Result<void> add_recent_document(std::string_view path, std::string_view mime_type) override;
  bool prefers_dark_style() const override;

  // Whether a later launch of the program reaches this process (registered on the session bus
  // as the primary instance).
  bool is_single_instance() const;

  // For the backend's own files.
  GtkApplication* gtk_application() const { return gtk_app_.get(); }
  WebKitWebContext* web_context() const { return web_context_.get(); }
  WebKitSettings* web_settings() const { return settings_.get(); }
  const Hooks& hooks() const { return hooks_; }
  const bridge::Router& router() const { return router_; }
  std::vector<ShellWindow*> windows() const;
  ShellWindow* find_window(std::string_view label) const;
  // Which pages are the application's own (origin_guard.hpp).
  const OriginGuard& origin_guard() const { return origin_guard_; }
  // Expires when the application goes away: work finishing later checks it first.
  std::weak_ptr<bool> alive() const { return alive_; }

  void dispatch_menu_event(const MenuEvent& event);
  void dispatch_window_event(ShellWindow& window, WindowEvent& event);
  // An exit request (signal, session end, last window gone, exit()): goes through the run-event
  // handler, which may cancel it.
  void request_exit(std::optional<int> status);
  // Called by a window whose native window was destroyed.
  void window_destroyed(ShellWindow* window);
  // Runs `request` on the run loop soon; dropped if the application is gone by then.
  void post(std::function<void()> request);

  // A dialog a page call waits on. The application owns it until it has answered (forget), and
  // destroys it when the application ends: its destructor closes the dialog and answers the
  // call null, as a cancel would.
  class OpenDialog {
   public:
    virtual ~OpenDialog() = default;
  };
  void keep_open(std::unique_ptr<OpenDialog> dialog);
  void forget(OpenDialog* dialog);

 private:
  static void on_startup(GApplication*, gpointer self);
  static void on_activate(GApplication*, gpointer self);
  static void on_open(GApplication*, GFile** files, gint n_files, const gchar* hint, gpointer self);
  static void on_query_end(GtkApplication*, gpointer self);
  static gboolean on_unix_signal(gpointer self);
  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);

  void start();
  void create_web_context();
  void dispatch_run_event(RunEvent& event);
  void quit(int status);
  void fail(std::string message);
  void close_open_dialogs();

  Context context_;
  Hooks hooks_;
  OriginGuard origin_guard_;
  bridge::Router router_;
  std::function<void(App&, RunEvent&)> on_run_event_;
  std::function<void(App&, const MenuEvent&)> on_menu_event_;

  GObjectPtr<GtkApplication> gtk_app_;
  GObjectPtr<WebKitWebContext> web_context_;
  GObjectPtr<WebKitSettings> settings_;
  std::vector<std::unique_ptr<ShellWindow>> windows_;
  std::vector<std::unique_ptr<ShellWindow>> graveyard_;  // destroyed, deleted on the next turn
  std::vector<std::unique_ptr<OpenDialog>> open_dialogs_;
  // The Unix signal watches, removed on destruction. Posted requests are not listed: they see
  // `alive_` gone and do nothing.
  std::vector<guint> sources_;

  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  bool started_ = false;
  bool failed_ = false;
  bool launched_ = false;  // the first activate/open of this process has arrived
  bool quitting_ = false;
  int exit_status_ = 0;
};

}  // namespace webshell::gtk
