// The page's print(): the system print dialog for the window's page, modal to the window. The
// PDF file name it proposes is the window's native title at the moment of the request + ".pdf".
// The dialog opens from the run loop after the request has returned, so the page's print() call
// comes back at once instead of waiting for the user.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>

#include "callbacks.hpp"
#include "features.hpp"
#include "gobject_ptr.hpp"
#include "gtk_app.hpp"
#include "gtk_window.hpp"
#include "webshell/permissions.hpp"

namespace webshell::gtk {

namespace {

// Every page, on US Letter, to the printer the user picks; printing to a file proposes
// "<title>.pdf" in the dialog's default folder.
void configure(WebKitPrintOperation* operation, const std::string& title) {
  g_autoptr(GtkPaperSize) letter = gtk_paper_size_new(GTK_PAPER_NAME_LETTER);
  g_autoptr(GtkPrintSettings) settings = gtk_print_settings_new();
  gtk_print_settings_set_paper_size(settings, letter);
  gtk_print_settings_set_print_pages(settings, GTK_PRINT_PAGES_ALL);
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
  // GTK appends the format's extension to the base name.
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_BASENAME, title.c_str());
  webkit_print_operation_set_print_settings(operation, settings);

  // No margins of its own: a page's style sizes its sheets to the whole paper (the document
  // carries its margins), and any margin here would shorten every sheet and shift the pages.
  g_autoptr(GtkPageSetup) page_setup = gtk_page_setup_new();
  gtk_page_setup_set_paper_size(page_setup, letter);
  gtk_page_setup_set_top_margin(page_setup, 0, GTK_UNIT_POINTS);
  gtk_page_setup_set_bottom_margin(page_setup, 0, GTK_UNIT_POINTS);
  gtk_page_setup_set_left_margin(page_setup, 0, GTK_UNIT_POINTS);
  gtk_page_setup_set_right_margin(page_setup, 0, GTK_UNIT_POINTS);
  webkit_print_operation_set_page_setup(operation, page_setup);
}

void on_print_failed(WebKitPrintOperation*, GError* error, gpointer) {
  std::fprintf(stderr, "webshell: printing failed: %s\n", error != nullptr ? error->message : "");
}

void run_print_dialog(ShellApp& app, const std::string& label, const std::string& title) {
  ShellWindow* window = app.find_window(label);
  if (window == nullptr || window->gtk_window() == nullptr) return;
  auto operation =
      GObjectPtr<WebKitPrintOperation>::adopt(webkit_print_operation_new(window->web_view()));
  configure(operation.get(), title);
  g_signal_connect(operation.get(), "failed", (callback<"print failed", &on_print_failed>()),
                   nullptr);
  WebKitPrintOperationResponse response =
      webkit_print_operation_run_dialog(operation.get(), window->gtk_window());
  if (response == WEBKIT_PRINT_OPERATION_RESPONSE_PRINT) {
    // Printing goes on in the background: the operation's reference passes to its "finished"
    // handler, which releases it.
    g_signal_connect(operation.get(), "finished", G_CALLBACK(g_object_unref), nullptr);
    (void)operation.release();
  }
}

gboolean on_print(WebKitWebView*, WebKitPrintOperation*, gpointer self) {
  auto* window = static_cast<ShellWindow*>(self);
  ShellApp& app = window->app();
  if (!app.context().permissions.allowed(window->label(), op::kWebviewPrint)) {
    std::fprintf(stderr, "webshell: %s not allowed for window %s\n",
                 std::string(op::kWebviewPrint).c_str(), window->label().c_str());
    return TRUE;  // refused: nothing is printed
  }
  app.post([&app, label = window->label(), title = window->title()] {
    run_print_dialog(app, label, title);
  });
  return TRUE;
}

}  // namespace

void connect_print(ShellWindow& window) {
  g_signal_connect(window.web_view(), "print", (callback<"print", &on_print>()), &window);
}

}  // namespace webshell::gtk
