// The application's own two-button question (App::ask), shown without any page's help.
#include <gtk/gtk.h>

#include <utility>

#include "callbacks.hpp"
#include "features.hpp"

namespace webshell::gtk {

namespace {

// A native question waiting for its answer: answered exactly once, by the response, or not at
// all when the application is gone by then.
struct PendingAnswer {
  std::function<void(bool)> answered;
  std::weak_ptr<bool> alive;
};

void on_answer_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* waiting = static_cast<PendingAnswer*>(data);
  auto answer = std::exchange(waiting->answered, nullptr);
  gtk_widget_destroy(GTK_WIDGET(dialog));
  if (answer && !waiting->alive.expired()) answer(response == GTK_RESPONSE_ACCEPT);
}

void free_pending_answer(gpointer data, GClosure*) { delete static_cast<PendingAnswer*>(data); }

}  // namespace

void show_question(GtkWindow* parent_window, const std::string& title, const Question& question,
                   std::function<void(bool)> answered, std::weak_ptr<bool> alive) {
  GtkWidget* dialog =
      gtk_message_dialog_new(parent_window, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_QUESTION,
                             GTK_BUTTONS_NONE, "%s", question.message.c_str());
  if (!question.detail.empty()) {
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s",
                                             question.detail.c_str());
  }
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  gtk_dialog_add_button(GTK_DIALOG(dialog), question.cancel_label.c_str(), GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(dialog), question.ok_label.c_str(), GTK_RESPONSE_ACCEPT);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  // The data is freed with the dialog, also when it goes away without a response.
  connect_owning<"question response", &on_answer_response, &free_pending_answer>(
      dialog, "response", new PendingAnswer{std::move(answered), std::move(alive)});
  gtk_window_present(GTK_WINDOW(dialog));
}

}  // namespace webshell::gtk
