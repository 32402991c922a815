// The editing items of the menu, offered to the page first: an editor with a history and a
// selection of its own (one that draws its document itself) takes them, with the desktop's
// clipboard read for Paste and written for Cut and Copy; otherwise WebKit's editing command acts
// on the focused element.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "callbacks.hpp"
#include "features.hpp"
#include "ref_ptr.hpp"

namespace webshell::gtk {
namespace {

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
void offer_edit(WebKitWebView* view, const char* name, const char* command, const Json* clipboard) {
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
  offer_edit(offer->view.get(), "paste", WEBKIT_EDITING_COMMAND_PASTE, &clipboard);
}

void on_paste_html_received(GtkClipboard* clipboard, GtkSelectionData* selection, gpointer data) {
  auto* offer = static_cast<PasteOffer*>(data);
  offer->html = html_of(selection);
  gtk_clipboard_request_text(clipboard,
                             callback_function<"clipboard text", &on_paste_text_received>(), offer);
}

}  // namespace

void offer_edit_to_page(WebKitWebView* view, const char* name, const char* command) {
  offer_edit(view, name, command, nullptr);
}

void offer_paste_to_page(WebKitWebView* view) {
  GtkClipboard* clipboard = gtk_widget_get_clipboard(GTK_WIDGET(view), GDK_SELECTION_CLIPBOARD);
  gtk_clipboard_request_contents(clipboard, gdk_atom_intern_static_string("text/html"),
                                 callback_function<"clipboard html", &on_paste_html_received>(),
                                 new PasteOffer{GObjectPtr<WebKitWebView>::ref(view), {}});
}

}  // namespace webshell::gtk
