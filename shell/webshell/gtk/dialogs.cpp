// The dialog service: the native open and save panels and the two-button question, modal to the
// calling window. Each answers the page when the user is done with it, never in a nested loop:
// the page's reply is kept until the dialog's response arrives.
#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "callbacks.hpp"
#include "features.hpp"
#include "gtk_app.hpp"
#include "gtk_window.hpp"
#include "ref_ptr.hpp"
#include "webshell/permissions.hpp"

namespace webshell::gtk {

namespace {

// Answers the page exactly once; an answer never given (the dialog went away with its window)
// is null, as when the user cancels.
class DialogReply {
 public:
  explicit DialogReply(bridge::Reply reply) : reply_(std::move(reply)) {}
  ~DialogReply() { answer(Json(nullptr)); }
  DialogReply(DialogReply&& other) noexcept : reply_(std::exchange(other.reply_, nullptr)) {}
  DialogReply(const DialogReply&) = delete;
  DialogReply& operator=(const DialogReply&) = delete;

  void answer(CommandAnswer answer) {
    if (!reply_) return;
    auto reply = std::move(reply_);
    reply_ = nullptr;
    reply(std::move(answer));
  }

 private:
  bridge::Reply reply_;
};

// The calling window's native window, or an error for the page.
Result<GtkWindow*> parent_of(ShellApp& app, const std::string& label, std::string_view op) {
  ShellWindow* window = app.find_window(label);
  if (window == nullptr || window->gtk_window() == nullptr) {
    return make_error(std::string(op) + ": no window labelled " + label);
  }
  return window->gtk_window();
}

// The message's "options" member: an object, or empty when left out.
Result<Json> options_of(const Json& message, std::string_view op) {
  auto it = message.find("options");
  if (it == message.end() || it->is_null()) return Json::object();
  if (!it->is_object()) return make_error(std::string(op) + ": the options must be an object");
  return *it;
}

// A string option, `fallback` when left out; an error when it is not a string.
Result<std::string> string_option(const Json& options, const char* key, std::string fallback,
                                  std::string_view op) {
  auto it = options.find(key);
  if (it == options.end() || it->is_null()) return fallback;
  if (!it->is_string()) {
    return make_error(std::string(op) + ": " + key + " must be a string");
  }
  return it->get<std::string>();
}

// "docx" -> "*.[dD][oO][cC][xX]": extensions match in any letter case.
std::string extension_pattern(std::string_view extension) {
  while (extension.starts_with('.')) extension.remove_prefix(1);
  if (extension.empty() || extension == "*") return "*";
  std::string pattern = "*.";
  for (char c : extension) {
    char lower = g_ascii_tolower(c), upper = g_ascii_toupper(c);
    if (lower == upper) {
      // Glob metacharacters stand for themselves.
      if (c == '[' || c == ']' || c == '*' || c == '?' || c == '\\') pattern += '\\';
      pattern += c;
    } else {
      pattern += '[';
      pattern += lower;
      pattern += upper;
      pattern += ']';
    }
  }
  return pattern;
}

// One filter as the chooser holds it, with the extensions it was made from (without the dot).
struct NamedFilter {
  GtkFileFilter* filter;  // owned by the chooser
  std::vector<std::string> extensions;
};

// Adds the named filters [{name, extensions: [...]}, ...] in the order given; the first one is
// the chooser's current filter.
Result<std::vector<NamedFilter>> add_filters(GtkFileChooser* chooser, const Json& options,
                                             std::string_view op) {
  std::vector<NamedFilter> added;
  auto it = options.find("filters");
  if (it == options.end() || it->is_null()) return added;
  const std::string invalid =
      std::string(op) + ": filters must be a list of {name, extensions: [string, ...]}";
  if (!it->is_array()) return make_error(invalid);
  for (const Json& filter : *it) {
    if (!filter.is_object()) return make_error(invalid);
    auto name = filter.find("name");
    auto extensions = filter.find("extensions");
    if (name == filter.end() || !name->is_string() || extensions == filter.end() ||
        !extensions->is_array()) {
      return make_error(invalid);
    }
    for (const Json& extension : *extensions) {
      if (!extension.is_string()) return make_error(invalid);
    }
  }
  for (const Json& filter : *it) {
    GtkFileFilter* native = gtk_file_filter_new();  // floating: the chooser takes it
    gtk_file_filter_set_name(native, filter["name"].get_ref<const std::string&>().c_str());
    NamedFilter named{native, {}};
    for (const Json& extension : filter["extensions"]) {
      std::string_view text = extension.get_ref<const std::string&>();
      gtk_file_filter_add_pattern(native, extension_pattern(text).c_str());
      while (text.starts_with('.')) text.remove_prefix(1);
      named.extensions.emplace_back(text);
    }
    gtk_file_chooser_add_filter(chooser, native);
    added.push_back(std::move(named));
  }
  return added;
}

// The extension a saved name gets when it has none of its filter's: the first extension of the
// chosen filter (of the first filter when none is chosen); empty when the filter takes any name.
std::string extension_to_append(GtkFileChooser* chooser, const std::vector<NamedFilter>& filters,
                                const std::string& name) {
  if (filters.empty()) return {};
  GtkFileFilter* chosen = gtk_file_chooser_get_filter(chooser);
  const NamedFilter* filter = &filters.front();
  for (const NamedFilter& candidate : filters) {
    if (candidate.filter == chosen) filter = &candidate;
  }
  if (filter->extensions.empty()) return {};
  g_autofree char* folded = g_utf8_casefold(name.c_str(), -1);
  const std::string_view lower(folded);
  for (const std::string& extension : filter->extensions) {
    if (extension.empty() || extension == "*") return {};
    g_autofree char* suffix = g_utf8_casefold(("." + extension).c_str(), -1);
    if (lower.ends_with(suffix)) return {};
  }
  return filter->extensions.front();
}

// The chooser's answer: the chosen file's absolute path (a list of them for a multiple choice),
// null when cancelled.
CommandAnswer chosen_files(GtkFileChooser* chooser, gint response, bool multiple,
                           std::string_view op) {
  if (response != GTK_RESPONSE_ACCEPT) return Json(nullptr);
  const std::string not_local =
      std::string(op) + ": the chosen file is not on the local file system";
  if (multiple) {
    Json paths = Json::array();
    GSList* files = gtk_file_chooser_get_files(chooser);
    bool all_local = true;
    for (GSList* item = files; item != nullptr; item = item->next) {
      g_autofree char* path = g_file_get_path(G_FILE(item->data));
      if (path == nullptr) {
        all_local = false;
      } else {
        paths.push_back(std::string(path));
      }
    }
    g_slist_free_full(files, g_object_unref);
    if (!all_local) return make_error(not_local);
    return paths;
  }
  g_autoptr(GFile) file = gtk_file_chooser_get_file(chooser);
  if (file == nullptr) return Json(nullptr);
  g_autofree char* path = g_file_get_path(file);
  if (path == nullptr) return make_error(not_local);
  return Json(std::string(path));
}

// An open file chooser and the page call waiting on it, owned by the application until the
// response arrives; when the application ends first, the chooser is closed and the call answered
// null.
struct FileDialog final : ShellApp::OpenDialog {
  FileDialog(ShellApp& app, std::string label, GObjectPtr<GtkFileChooserNative> dialog,
             bridge::Reply reply, bool multiple, bool save, std::string op,
             std::vector<NamedFilter> filters)
      : app(app),
        label(std::move(label)),
        dialog(std::move(dialog)),
        reply(std::move(reply)),
        multiple(multiple),
        save(save),
        op(std::move(op)),
        filters(std::move(filters)) {}
  ~FileDialog() override {
    g_signal_handlers_disconnect_by_data(dialog.get(), this);
    gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(dialog.get()));
  }

  ShellApp& app;
  std::string label;
  GObjectPtr<GtkFileChooserNative> dialog;
  DialogReply reply;
  bool multiple = false;
  bool save = false;
  std::string op;
  std::vector<NamedFilter> filters;
};

// The question about replacing a completed name, and the page call waiting on it.
struct ReplaceQuestion {
  DialogReply reply;
  std::string path;
};

void on_replace_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* question = static_cast<ReplaceQuestion*>(data);
  question->reply.answer(response == GTK_RESPONSE_ACCEPT ? Json(question->path) : Json(nullptr));
  gtk_widget_destroy(GTK_WIDGET(dialog));  // frees `question`
}

void free_replace_question(gpointer data, GClosure*) { delete static_cast<ReplaceQuestion*>(data); }

// The save panel asked about replacing the name as typed; a name completed with its extension
// may be another, existing file: ask before it is replaced. Cancel answers null. The question
// goes away with its window, and the page then gets null.
void ask_before_replacing(ShellApp& app, const std::string& label, DialogReply reply,
                          std::string path) {
  ShellWindow* window = app.find_window(label);
  GtkWindow* parent = window != nullptr ? window->gtk_window() : nullptr;
  if (parent == nullptr) return reply.answer(Json(nullptr));
  g_autofree char* name = g_path_get_basename(path.c_str());
  g_autofree char* folder = g_path_get_dirname(path.c_str());
  g_autofree char* folder_name = g_filename_display_basename(folder);
  g_autofree char* display_name = g_filename_display_name(name);
  GtkWidget* dialog = gtk_message_dialog_new(
      parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE,
      "A file named \u201c%s\u201d already exists. Do you want to replace it?", display_name);
  gtk_message_dialog_format_secondary_text(
      GTK_MESSAGE_DIALOG(dialog),
      "The file already exists in \u201c%s\u201d. Replacing it will overwrite its contents.",
      folder_name);
  gtk_window_set_title(GTK_WINDOW(dialog), app.context().package.name.c_str());
  gtk_dialog_add_button(GTK_DIALOG(dialog), "_Cancel", GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(dialog), "_Replace", GTK_RESPONSE_ACCEPT);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  auto* question = new ReplaceQuestion{std::move(reply), std::move(path)};
  connect_owning<"replace question response", &on_replace_response, &free_replace_question>(
      dialog, "response", question);
  gtk_window_present(GTK_WINDOW(dialog));
}

// A saved name without its filter's extension gets it (notes -> notes.docx); an existing file of
// that name is answered only after the user agreed to replace it.
void on_file_dialog_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* state = static_cast<FileDialog*>(data);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  CommandAnswer answer = chosen_files(chooser, response, state->multiple, state->op);
  std::string completed;
  if (state->save && answer && answer.value().is_string()) {
    const std::string& path = answer.value().get_ref<const std::string&>();
    g_autofree char* name = g_path_get_basename(path.c_str());
    const std::string extension = extension_to_append(chooser, state->filters, name);
    if (!extension.empty()) completed = path + "." + extension;
  }
  if (completed.empty()) {
    state->reply.answer(std::move(answer));
  } else if (g_file_test(completed.c_str(), G_FILE_TEST_EXISTS)) {
    gtk_native_dialog_hide(dialog);
    ask_before_replacing(state->app, state->label, std::move(state->reply), std::move(completed));
  } else {
    state->reply.answer(Json(std::move(completed)));
  }
  state->app.forget(state);  // closes the dialog and frees `state`
}

// Shows a native (portal-aware) file chooser modal to the calling window.
void show_file_dialog(ShellApp& app, const std::string& label, const Json& message,
                      bridge::Reply reply, bool save) {
  const std::string op(save ? op::kDialogSave : op::kDialogOpen);
  auto parent = parent_of(app, label, op);
  if (!parent) return reply(parent.error());
  auto options = options_of(message, op);
  if (!options) return reply(options.error());

  bool multiple = false;
  if (!save) {
    auto it = options.value().find("multiple");
    if (it != options.value().end() && !it->is_null()) {
      if (!it->is_boolean()) return reply(make_error(op + ": multiple must be true or false"));
      multiple = it->get<bool>();
    }
  }
  auto title = string_option(options.value(), "title", save ? "Save" : "Open", op);
  if (!title) return reply(title.error());
  auto default_path = string_option(options.value(), "defaultPath", "", op);
  if (!default_path) return reply(default_path.error());

  auto dialog = GObjectPtr<GtkFileChooserNative>::adopt(gtk_file_chooser_native_new(
      title.value().c_str(), parent.value(),
      save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, save ? "_Save" : "_Open",
      "_Cancel"));
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog.get());
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog.get()), TRUE);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  gtk_file_chooser_set_select_multiple(chooser, multiple);
  auto filters = add_filters(chooser, options.value(), op);
  if (!filters) return reply(filters.error());
  if (save) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (!default_path.value().empty()) {
      // A bare name goes into the name field and the panel opens in its own default folder; a
      // path with a folder opens in that folder.
      g_autofree char* folder = g_path_get_dirname(default_path.value().c_str());
      g_autofree char* name = g_path_get_basename(default_path.value().c_str());
      if (g_path_is_absolute(default_path.value().c_str())) {
        gtk_file_chooser_set_current_folder(chooser, folder);
      }
      gtk_file_chooser_set_current_name(chooser, name);
    }
  } else if (!default_path.value().empty() && g_path_is_absolute(default_path.value().c_str())) {
    gtk_file_chooser_set_current_folder(chooser, default_path.value().c_str());
  }

  auto state = std::make_unique<FileDialog>(app, label, std::move(dialog), std::move(reply),
                                            multiple, save, op, std::move(filters).value());
  GtkNativeDialog* native = GTK_NATIVE_DIALOG(state->dialog.get());
  connect<"file dialog response", &on_file_dialog_response>(native, "response", state.get());
  app.keep_open(std::move(state));
  gtk_native_dialog_show(native);
}

struct Question {
  DialogReply reply;
  std::string ok_label;
  std::string cancel_label;
};

void on_question_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* question = static_cast<Question*>(data);
  if (response == GTK_RESPONSE_ACCEPT) {
    question->reply.answer(Json(question->ok_label));
  } else if (response == GTK_RESPONSE_CANCEL) {
    question->reply.answer(Json(question->cancel_label));
  } else {
    question->reply.answer(Json(nullptr));  // closed any other way
  }
  gtk_widget_destroy(GTK_WIDGET(dialog));  // frees `question`
}

void free_question(gpointer data, GClosure*) { delete static_cast<Question*>(data); }

// A button showing `label` exactly (no mnemonic underscores).
GtkWidget* plain_button(const std::string& label) {
  GtkWidget* button = gtk_button_new_with_label(label.c_str());
  gtk_button_set_use_underline(GTK_BUTTON(button), FALSE);
  gtk_widget_set_can_default(button, TRUE);
  gtk_widget_show(button);
  return button;
}

// {kind: "ask", message, options: {title, okLabel, cancelLabel}}: a question with two buttons,
// the first label affirmative. Answers the chosen button's label, null when closed otherwise.
void show_question(ShellApp& app, const std::string& label, const Json& message,
                   bridge::Reply reply) {
  const std::string op(op::kDialogMessage);
  auto kind = string_option(message, "kind", "ask", op);
  if (!kind) return reply(kind.error());
  if (kind.value() != "ask")
    return reply(make_error(op + ": unknown kind \"" + kind.value() + "\""));
  auto text = message.find("message");
  if (text == message.end() || !text->is_string()) {
    return reply(make_error(op + ": the message must be a string"));
  }
  auto parent = parent_of(app, label, op);
  if (!parent) return reply(parent.error());
  auto options = options_of(message, op);
  if (!options) return reply(options.error());
  auto title = string_option(options.value(), "title", app.context().package.name, op);
  if (!title) return reply(title.error());
  auto ok_label = string_option(options.value(), "okLabel", "OK", op);
  if (!ok_label) return reply(ok_label.error());
  auto cancel_label = string_option(options.value(), "cancelLabel", "Cancel", op);
  if (!cancel_label) return reply(cancel_label.error());

  GtkWidget* dialog = gtk_message_dialog_new(
      parent.value(), GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", text->get_ref<const std::string&>().c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.value().c_str());
  // The affirmative button stands last, where GNOME puts it, and is the default.
  gtk_dialog_add_action_widget(GTK_DIALOG(dialog), plain_button(cancel_label.value()),
                               GTK_RESPONSE_CANCEL);
  gtk_dialog_add_action_widget(GTK_DIALOG(dialog), plain_button(ok_label.value()),
                               GTK_RESPONSE_ACCEPT);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);

  auto* question = new Question{DialogReply(std::move(reply)), std::move(ok_label).value(),
                                std::move(cancel_label).value()};
  // The data is freed when the dialog is destroyed, also with its window: the page then gets null.
  connect_owning<"question response", &on_question_response, &free_question>(dialog, "response",
                                                                             question);
  gtk_window_present(GTK_WINDOW(dialog));
}

}  // namespace

void add_dialog_operations(ShellApp& app, bridge::Router& router) {
  router.add(std::string(op::kDialogOpen),
             [&app](App&, const std::string& label, const Json& message, bridge::Reply reply) {
               show_file_dialog(app, label, message, std::move(reply), /*save=*/false);
             });
  router.add(std::string(op::kDialogSave),
             [&app](App&, const std::string& label, const Json& message, bridge::Reply reply) {
               show_file_dialog(app, label, message, std::move(reply), /*save=*/true);
             });
  router.add(std::string(op::kDialogMessage),
             [&app](App&, const std::string& label, const Json& message, bridge::Reply reply) {
               show_question(app, label, message, std::move(reply));
             });
}

}  // namespace webshell::gtk
