/*
 * Drives the application's life on GLib's main loop. The constructor fills the router and creates
 * the GtkApplication, run() enters the loop, and the startup signal makes the web context, the
 * configured windows, the setup hook's additions and the Ready event, in that order. Posted work
 * carries a weak reference to alive_ and is dropped once the application is gone. Signals, session
 * end, exit() and the last window's end meet in request_exit, where the run-event handler may
 * cancel, and go on to quit(). A failed start takes fail() instead.
 */
#include "gtk_app.hpp"

#include <glib-unix.h>

#include <csignal>
#include <cstdio>
#include <exception>
#include <utility>

#include "asset_scheme.hpp"
#include "callbacks.hpp"
#include "features.hpp"
#include "gtk_window.hpp"

namespace webshell {

Result<std::unique_ptr<Application>> make_platform_application(Context context, Hooks hooks,
                                                               StateRegistry state) {
  // Checked here because a constructor could not return the error. GApplication wants at least one
  // dot: "org.example.App" passes, "app" does not.
  if (!g_application_id_is_valid(context.identifier.c_str())) {
    return make_error("invalid application identifier \"" + context.identifier + "\"");
  }
  if (context.uri_scheme.empty()) return make_error("no URI scheme for the pages");
  std::unique_ptr<Application> app =
      std::make_unique<gtk::ShellApp>(std::move(context), std::move(hooks), std::move(state));
  return app;
}

}  // namespace webshell

namespace webshell::gtk {

namespace {

// A request posted to the run loop; dropped when the application is gone by then.
struct Posted {
  // Weak, so that a waiting source does not keep the flag alive itself and make a gone application
  // look present.
  std::weak_ptr<bool> alive;
  std::function<void()> run;
};

gboolean run_posted(gpointer data) {
  auto* posted = static_cast<Posted*>(data);
  if (!posted->alive.expired()) posted->run();
  return G_SOURCE_REMOVE;
}

// The source's destroy notify: GLib calls it after the run and also when a source goes without
// having run, so run_posted must not delete.
void free_posted(gpointer data) { delete static_cast<Posted*>(data); }

}  // namespace

// The guard and the router read the members context_ and hooks_, as the parameters are already
// moved from. This relies on both being declared ahead of them in the class.
ShellApp::ShellApp(Context context, Hooks hooks, StateRegistry state)
    : context_(std::move(context)),
      hooks_(std::move(hooks)),
      origin_guard_(context_.uri_scheme),
      router_(hooks_.commands) {
  state_ = std::move(state);
  // The name GTK records this program under where it speaks for it (the file chooser's entries in
  // the desktop's recent files among them), the same as add_recent_document's; it would be the
  // executable's name otherwise.
  if (g_get_application_name() == nullptr || g_get_application_name() == g_get_prgname()) {
    // With no name set, GLib returns the program name's own pointer, so equal pointers mean unset.
    // A name set earlier is kept.
    g_set_application_name(context_.package.name.c_str());
  }
  router_.set_body_limit(hooks_.body_limit);
  bridge::add_core_operations(router_);
  // gtk_app_ is still null at this point, so registration may use the hooks but not the
  // GtkApplication.
  register_feature_operations(*this, router_);
  // Command work runs on the router's worker; its answers come back through the default main
  // context (g_idle_add_full may be called from any thread).
  router_.run_work_on_worker([alive = std::weak_ptr<bool>(alive_)](std::function<void()> task) {
    // The worker may finish after the application is destroyed, so the lambda holds the weak flag
    // and not `this`; run_posted checks it on the main loop.
    g_idle_add_full(
        G_PRIORITY_DEFAULT, callback_function<"command answer", &run_posted, G_SOURCE_REMOVE>(),
        new Posted{alive, std::move(task)}, callback_function<"command answer", &free_posted>());
  });

  // "register-session" is what makes GTK emit query-end at the session's end, and HANDLES_OPEN
  // sends file arguments to the open signal.
  gtk_app_ = GObjectPtr<GtkApplication>::adopt(GTK_APPLICATION(
      g_object_new(GTK_TYPE_APPLICATION, "application-id", context_.identifier.c_str(), "flags",
                   G_APPLICATION_HANDLES_OPEN, "register-session", TRUE, nullptr)));
  connect<"startup", &on_startup>(gtk_app_.get(), "startup", this);
  connect<"activate", &on_activate>(gtk_app_.get(), "activate", this);
  connect<"open", &on_open>(gtk_app_.get(), "open", this);
  connect<"query-end", &on_query_end>(gtk_app_.get(), "query-end", this);
}

ShellApp::~ShellApp() {
  // First of all, so that sources still queued do nothing. quitting_ comes next, so that
  // destroying the windows below raises no exit request.
  alive_.reset();
  quitting_ = true;
  // The ids are still valid because on_unix_signal keeps its watch with G_SOURCE_CONTINUE.
  for (guint id : sources_) g_source_remove(id);
  close_open_dialogs();
  // destroy() leads back into window_destroyed, which erases from windows_. With the list moved
  // out it finds nothing there, and the loop's own vector stays intact.
  auto windows = std::move(windows_);
  windows_.clear();
  for (auto& window : windows) window->destroy();
  windows.clear();
  graveyard_.clear();
  settings_.reset();
  web_context_.reset();
  if (gtk_app_) g_signal_handlers_disconnect_by_data(gtk_app_.get(), this);
}

void ShellApp::post(std::function<void()> request) {
  // Default priority puts requests level with ordinary events; the usual idle priority would let
  // redraws go first.
  g_idle_add_full(
      G_PRIORITY_DEFAULT, callback_function<"posted request", &run_posted, G_SOURCE_REMOVE>(),
      new Posted{alive_, std::move(request)}, callback_function<"posted request", &free_posted>());
}

void ShellApp::run_after(std::chrono::milliseconds delay, std::function<void()> task) {
  g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()),
                     callback_function<"delayed task", &run_posted, G_SOURCE_REMOVE>(),
                     new Posted{alive_, std::move(task)},
                     callback_function<"delayed task", &free_posted>());
}

bool ShellApp::is_single_instance() const {
  GApplication* application = G_APPLICATION(gtk_app_.get());
  // All three are needed: without a session bus GApplication still registers as non-remote, but no
  // later launch can find it.
  return g_application_get_is_registered(application) &&
         !g_application_get_is_remote(application) &&
         g_application_get_dbus_connection(application) != nullptr;
}

void ShellApp::ask(const Question& question, std::function<void(bool)> answered) {
  if (quitting_) {
    // Answered before ask() returns, so callers must be ready for `answered` to run inside the
    // call.
    answered(false);
    return;
  }
  ShellWindow* parent = windows_.empty() ? nullptr : windows_.front().get();
  show_question(parent != nullptr ? parent->gtk_window() : nullptr, context_.package.name, question,
                std::move(answered), alive_);
}

int ShellApp::run(std::function<void(App&, RunEvent&)> on_run_event) {
  on_run_event_ = std::move(on_run_event);
  std::vector<char*> argv;
  for (auto& arg : hooks_.command_line) argv.push_back(arg.data());
  if (argv.empty()) argv.push_back(const_cast<char*>("webshell"));
  argv.push_back(nullptr);
  // The count leaves out the closing null: one argument makes a vector of 2 and an argc of 1. The
  // pointers lead into hooks_, which outlives the run.
  int status = g_application_run(G_APPLICATION(gtk_app_.get()), static_cast<int>(argv.size() - 1),
                                 argv.data());
  // A later launch hands its request to the running instance and ends with GLib's status.
  if (!started_ && !failed_) return status;
  return exit_status_;
}

Window* ShellApp::get_window(std::string_view label) { return find_window(label); }

ShellWindow* ShellApp::find_window(std::string_view label) const {
  for (const auto& window : windows_) {
    if (window->label() == label) return window.get();
  }
  return nullptr;
}

// A copy for loops that destroy windows, since that erases from windows_. The pointers outlast
// such a loop because window_destroyed parks the objects in graveyard_.
std::vector<ShellWindow*> ShellApp::windows() const {
  std::vector<ShellWindow*> all;
  for (const auto& window : windows_) all.push_back(window.get());
  return all;
}

Result<Window*> ShellApp::create_window(const WindowConfig& config) {
  // The context exists from start() on, so calls before run() are refused while the setup hook may
  // create windows.
  if (!web_context_ || quitting_) {
    return make_error("windows can be created only while the application runs");
  }
  if (find_window(config.label) != nullptr) {
    return make_error("a window labelled \"" + config.label + "\" already exists");
  }
  windows_.push_back(std::make_unique<ShellWindow>(*this, config));
  return static_cast<Window*>(windows_.back().get());
}

void ShellApp::exit(int status) {
  // Posted, so that a handler calling exit() returns before its window is destroyed. A call from
  // the setup hook also waits until started_ is set; request_exit would ignore it earlier.
  post([this, status] { request_exit(status); });
}

Result<void> ShellApp::emit(std::string_view event, const Json& payload) {
  for (const auto& window : windows_) window->deliver_event(event, payload);
  // Success even if no page got the event: deliver_event passes over a window showing a page that
  // is not the application's own.
  return {};
}

Result<void> ShellApp::set_menu(const Menu& menu) { return install_menu(*this, menu); }

void ShellApp::on_menu_event(std::function<void(App&, const MenuEvent&)> handler) {
  on_menu_event_ = std::move(handler);
}

void ShellApp::dispatch_menu_event(const MenuEvent& event) {
  if (!on_menu_event_) return;
  guarded("the menu-event handler", [&] { on_menu_event_(*this, event); });
}

void ShellApp::dispatch_window_event(ShellWindow& window, WindowEvent& event) {
  if (!hooks_.window_event) return;
  guarded("the window-event handler", [&] { hooks_.window_event(window, event); });
}

void ShellApp::dispatch_run_event(RunEvent& event) {
  if (!on_run_event_) return;
  guarded("the run-event handler", [&] { on_run_event_(*this, event); });
}

// No status means the caller named none, and quits with 0; exit(3) quits with 3. A prevented
// request changes no state, so a later one asks again.
void ShellApp::request_exit(std::optional<int> status) {
  if (!started_ || quitting_) return;
  RunEvent event;
  event.kind = RunEvent::Kind::ExitRequested;
  event.exit_code = status;
  dispatch_run_event(event);
  if (event.exit_prevented()) return;
  quit(status.value_or(0));
}

void ShellApp::quit(int status) {
  // Set before the Exit event and the windows' end: from here create_window refuses, ask() answers
  // false and the last window asks for no second exit.
  quitting_ = true;
  exit_status_ = status;
  RunEvent event;
  event.kind = RunEvent::Kind::Exit;
  dispatch_run_event(event);
  close_open_dialogs();
  for (ShellWindow* window : windows()) window->destroy();
  // Ends the loop despite the hold taken in start().
  g_application_quit(G_APPLICATION(gtk_app_.get()));
}

void ShellApp::fail(std::string message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  // started_ is still false here, so this flag is what makes run() return exit_status_ and not
  // GLib's status.
  failed_ = true;
  quitting_ = true;
  exit_status_ = kStartupFailureStatus;
  for (ShellWindow* window : windows()) window->destroy();
  g_application_quit(G_APPLICATION(gtk_app_.get()));
}

void ShellApp::keep_open(std::unique_ptr<OpenDialog> dialog) {
  open_dialogs_.push_back(std::move(dialog));
}

// Deletes the dialog, so the caller must not touch it afterwards. A pointer no longer listed is
// ignored.
void ShellApp::forget(OpenDialog* dialog) {
  std::erase_if(open_dialogs_, [dialog](const auto& open) { return open.get() == dialog; });
}

void ShellApp::close_open_dialogs() {
  // Each one closes its dialog and answers its page call null as it goes.
  auto open = std::move(open_dialogs_);
  // The dialogs die with the local vector on return; a forget() called meanwhile searches this
  // emptied list, not the one being destroyed.
  open_dialogs_.clear();
}

void ShellApp::window_destroyed(ShellWindow* window) {
  for (auto it = windows_.begin(); it != windows_.end(); ++it) {
    if (it->get() != window) continue;
    // Transfers are kept by label, and a new window may take this label once the old one is off
    // the list.
    router_.payloads().forget_window(window->label());
    // Deleted once the signal emission that destroyed it has returned.
    graveyard_.push_back(std::move(*it));
    windows_.erase(it);
    post([this] { graveyard_.clear(); });
    break;
  }
  // Of two windows, closing the first leaves one and asks nothing; closing the second asks. If the
  // handler prevents it, the application runs on without windows.
  if (windows_.empty() && started_ && !quitting_) request_exit(std::nullopt);
}

void ShellApp::on_startup(GApplication*, gpointer self) { static_cast<ShellApp*>(self)->start(); }

void ShellApp::start() {
  // Must come first: create_window refuses while there is no web context.
  create_web_context();
  // The application lives until it is asked to exit, also with every window hidden or closed.
  g_application_hold(G_APPLICATION(gtk_app_.get()));
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    sources_.push_back(g_unix_signal_add(
        signal_number, callback_function<"signal", &on_unix_signal, G_SOURCE_CONTINUE>(), this));
  }
  for (const WindowConfig& config : context_.windows) {
    auto created = create_window(config);
    if (!created) {
      fail("failed to create the window \"" + config.label + "\": " + created.error().message);
      return;
    }
  }
  if (hooks_.setup) {
    Result<void> done = make_error("the setup hook failed");
    // An exception must not unwind through GLib's C frames, so it is turned into the same error a
    // failing hook returns.
    try {
      done = hooks_.setup(*this);
    } catch (const std::exception& e) {
      done = make_error(e.what());
    } catch (...) {
      done = make_error("the setup hook failed");
    }
    if (!done) {
      fail("Failed to setup app: " + done.error().message);
      return;
    }
  }
  // Until here request_exit does nothing, so closing the last window during setup does not end the
  // application.
  started_ = true;
  RunEvent ready;
  ready.kind = RunEvent::Kind::Ready;
  dispatch_run_event(ready);
}

void ShellApp::create_web_context() {
  keep_glyph_advances_exact();
  const char* id = context_.identifier.c_str();
  // For "org.example.App" this is usually ~/.local/share/org.example.App, so website data lasts
  // between runs and stays apart from other applications'.
  g_autofree char* data_dir = g_build_filename(g_get_user_data_dir(), id, nullptr);
  g_autofree char* cache_dir = g_build_filename(g_get_user_cache_dir(), id, nullptr);
  g_autoptr(WebKitWebsiteDataManager) data_manager = WEBKIT_WEBSITE_DATA_MANAGER(
      g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", data_dir,
                   "base-cache-directory", cache_dir, nullptr));
  web_context_ = GObjectPtr<WebKitWebContext>::adopt(
      webkit_web_context_new_with_website_data_manager(data_manager));
  // Every page is local: no memory cache for other sites is worth keeping.
  webkit_web_context_set_cache_model(web_context_.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  // Registered before any view is created, as a window loads its page from this scheme in its
  // constructor.
  webkit_web_context_register_uri_scheme(web_context_.get(), context_.uri_scheme.c_str(),
                                         callback_function<"app scheme", &on_scheme_request>(),
                                         this, nullptr);

  // One settings object for the views of all windows: a change to it reaches each of them.
  settings_ = GObjectPtr<WebKitSettings>::adopt(webkit_settings_new());
  webkit_settings_set_enable_developer_extras(settings_.get(), FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings_.get(), FALSE);
  // Software rendering: faster to start and lighter than GL without a GPU (bench/startup).
  webkit_settings_set_hardware_acceleration_policy(settings_.get(),
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  // A debugging aid: the pages' console lines on standard output.
  if (g_getenv("WEBSHELL_CONSOLE_TO_STDOUT") != nullptr) {
    webkit_settings_set_enable_write_console_messages_to_stdout(settings_.get(), TRUE);
  }
}

void ShellApp::on_activate(GApplication*, gpointer self) {
  auto* app = static_cast<ShellApp*>(self);
  if (!app->launched_) {
    app->launched_ = true;  // the first launch itself: the windows are already up
    return;
  }
  RunEvent event;
  event.kind = RunEvent::Kind::Reopen;
  app->dispatch_run_event(event);
}

void ShellApp::on_open(GApplication*, GFile** files, gint n_files, const gchar*, gpointer self) {
  auto* app = static_cast<ShellApp*>(self);
  // A first launch with files gets open instead of activate. Without this, the next plain launch
  // would be taken for the first and send no Reopen.
  app->launched_ = true;
  RunEvent event;
  event.kind = RunEvent::Kind::Opened;
  for (gint i = 0; i < n_files; ++i) {
    g_autofree char* uri = g_file_get_uri(files[i]);
    if (uri != nullptr) event.urls.emplace_back(uri);
  }
  app->dispatch_run_event(event);
}

void ShellApp::on_query_end(GtkApplication*, gpointer self) {
  static_cast<ShellApp*>(self)->request_exit(std::nullopt);
}

// Called from the main loop, not in the signal's own context, so it may run the application's
// handler. The watch stays, and a second signal asks again after a prevented exit.
gboolean ShellApp::on_unix_signal(gpointer self) {
  static_cast<ShellApp*>(self)->request_exit(std::nullopt);
  return G_SOURCE_CONTINUE;
}

void ShellApp::on_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
  answer_scheme_request(*static_cast<ShellApp*>(self), request);
}

}  // namespace webshell::gtk
