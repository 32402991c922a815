// The page's print() and webshell.window.print({paper}): the system print dialog for the window's
// page, modal to the window. The PDF file name it proposes is the window's native title at the
// moment of the request + ".pdf". The dialog opens from the run loop after the request has
// returned, so the page's call comes back at once instead of waiting for the user. The paper is
// US Letter unless the page names its own size (the document's page size, in points).
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

#include "callbacks.hpp"
#include "features.hpp"
#include "gtk_app.hpp"
#include "gtk_window.hpp"
#include "ref_ptr.hpp"
#include "webshell/permissions.hpp"

namespace webshell::gtk {

namespace {

// A sheet's size in points, as the page sees it: width across, height down.
struct Paper {
  double width = 0;
  double height = 0;
};

// The paper that gives sheets of `paper`, always upright (portrait): a named size of the same
// dimensions (within half a point) when there is one, so printers see A4 or Letter; a custom
// size otherwise, landscape sheets included. (A landscape orientation would have the printout
// rotated, which WebKit's PDF output does not follow.)
GtkPaperSize* choose_paper(const Paper& paper) {
  GtkPaperSize* best = nullptr;
  double best_distance = 0.5;
  GList* known = gtk_paper_size_get_paper_sizes(FALSE);
  for (GList* item = known; item != nullptr; item = item->next) {
    auto* size = static_cast<GtkPaperSize*>(item->data);
    const double distance =
        std::fmax(std::fabs(gtk_paper_size_get_width(size, GTK_UNIT_POINTS) - paper.width),
                  std::fabs(gtk_paper_size_get_height(size, GTK_UNIT_POINTS) - paper.height));
    if (distance <= best_distance) {
      best = size;
      best_distance = distance;
    }
  }
  GtkPaperSize* chosen =
      best != nullptr ? gtk_paper_size_copy(best)
                      : gtk_paper_size_new_custom("lumipen-document", "Document size", paper.width,
                                                  paper.height, GTK_UNIT_POINTS);
  g_list_free_full(known, reinterpret_cast<GDestroyNotify>(gtk_paper_size_free));
  return chosen;
}

// Every page, on `paper` (US Letter when the page named none), to the printer the user picks;
// printing to a file proposes "<title>.pdf" in the dialog's default folder.
void configure(WebKitPrintOperation* operation, const std::string& title,
               const std::optional<Paper>& paper) {
  g_autoptr(GtkPaperSize) size =
      paper ? choose_paper(*paper) : gtk_paper_size_new(GTK_PAPER_NAME_LETTER);
  g_autoptr(GtkPrintSettings) settings = gtk_print_settings_new();
  gtk_print_settings_set_paper_size(settings, size);
  gtk_print_settings_set_print_pages(settings, GTK_PRINT_PAGES_ALL);
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
  // GTK appends the format's extension to the base name.
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_BASENAME, title.c_str());
  webkit_print_operation_set_print_settings(operation, settings);

  // No margins of its own: a page's style sizes its sheets to the whole paper (the document
  // carries its margins), and any margin here would shorten every sheet and shift the pages.
  g_autoptr(GtkPageSetup) page_setup = gtk_page_setup_new();
  gtk_page_setup_set_paper_size(page_setup, size);
  gtk_page_setup_set_top_margin(page_setup, 0, GTK_UNIT_POINTS);
  gtk_page_setup_set_bottom_margin(page_setup, 0, GTK_UNIT_POINTS);
  gtk_page_setup_set_left_margin(page_setup, 0, GTK_UNIT_POINTS);
  gtk_page_setup_set_right_margin(page_setup, 0, GTK_UNIT_POINTS);
  webkit_print_operation_set_page_setup(operation, page_setup);
}

void on_print_failed(WebKitPrintOperation*, GError* error, gpointer) {
  std::fprintf(stderr, "webshell: printing failed: %s\n", error != nullptr ? error->message : "");
}

// Takes back the reference run_print_dialog left to the operation, and drops it.
void release_finished_print(WebKitPrintOperation* operation, gpointer) {
  (void)GObjectPtr<WebKitPrintOperation>::adopt(operation);
}

void run_print_dialog(ShellApp& app, const std::string& label, const std::string& title,
                      const std::optional<Paper>& paper) {
  ShellWindow* window = app.find_window(label);
  if (window == nullptr || window->gtk_window() == nullptr) return;
  auto operation =
      GObjectPtr<WebKitPrintOperation>::adopt(webkit_print_operation_new(window->web_view()));
  configure(operation.get(), title, paper);
  connect<"print failed", &on_print_failed>(operation.get(), "failed", nullptr);
  WebKitPrintOperationResponse response =
      webkit_print_operation_run_dialog(operation.get(), window->gtk_window());
  if (response == WEBKIT_PRINT_OPERATION_RESPONSE_PRINT) {
    // Printing goes on in the background: the operation's reference passes to its "finished"
    // handler, which releases it.
    connect<"print finished", &release_finished_print>(operation.get(), "finished", nullptr);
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
    run_print_dialog(app, label, title, std::nullopt);
  });
  return TRUE;
}

// {options: {paper: {width, height}}}: the sheet size in points, each between 1 and 14400
// (200 in); the paper is US Letter when left out.
Result<std::optional<Paper>> paper_of(const Json& message) {
  const std::string invalid = std::string(op::kWebviewPrint) +
                              ": paper must be {width, height} in points, each from 1 to 14400";
  auto options = message.find("options");
  if (options == message.end() || options->is_null()) return std::optional<Paper>{};
  if (!options->is_object()) {
    return make_error(std::string(op::kWebviewPrint) + ": the options must be an object");
  }
  auto paper = options->find("paper");
  if (paper == options->end() || paper->is_null()) return std::optional<Paper>{};
  if (!paper->is_object()) return make_error(invalid);
  auto width = paper->find("width");
  auto height = paper->find("height");
  if (width == paper->end() || height == paper->end() || !width->is_number() ||
      !height->is_number()) {
    return make_error(invalid);
  }
  Paper size{width->get<double>(), height->get<double>()};
  auto in_range = [](double points) {
    return std::isfinite(points) && points >= 1 && points <= 14400;
  };
  if (!in_range(size.width) || !in_range(size.height)) return make_error(invalid);
  return std::optional<Paper>{size};
}

}  // namespace

void add_print_operations(ShellApp& app, bridge::Router& router) {
  router.add(std::string(op::kWebviewPrint),
             [&app](App&, const std::string& label, const Json& message, bridge::Reply reply) {
               auto paper = paper_of(message);
               if (!paper) return reply(paper.error());
               ShellWindow* window = app.find_window(label);
               if (window == nullptr) return reply(make_error("no window labelled " + label));
               app.post([&app, label, title = window->title(), paper = paper.value()] {
                 run_print_dialog(app, label, title, paper);
               });
               reply(Json(nullptr));
             });
}

void connect_print(ShellWindow& window) {
  connect<"print", &on_print>(window.web_view(), "print", &window);
}

}  // namespace webshell::gtk
