#include "webkit_transport.hpp"

#include <memory>
#include <utility>

#include "callbacks.hpp"
#include "gtk_app.hpp"
#include "gtk_window.hpp"
#include "origin_guard.hpp"
#include "ref_ptr.hpp"
#include "webshell/bridge.hpp"

namespace webshell::gtk::transport {

namespace {

std::string dump(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// How the page script turns a Blob body into bytes: read whole first, since WebKitGTK's
// custom-scheme handler crashes the UI process on a request whose body is a Blob (seen in
// webkit_uri_scheme_request_get_http_body); an ArrayBuffer view goes instead.
constexpr const char* kBlobBytesScript = "async (blob) => new Uint8Array(await blob.arrayBuffer())";

using ScriptReplyPtr = RefPtr<WebKitScriptMessageReply, webkit_script_message_reply_ref,
                              webkit_script_message_reply_unref>;
using UserScriptPtr = RefPtr<WebKitUserScript, webkit_user_script_ref, webkit_user_script_unref>;

// The reply to one page message of page `page` (PayloadStore::page_of) of the window labelled
// `window_label`: the handler's answer, given once; a message never answered gets an error.
bridge::Reply reply_to_message(WebKitScriptMessageReply* reply, JSCContext* context,
                               const bridge::Router& router, std::string window_label) {
  const std::uint64_t page = router.payloads().page_of(window_label);
  return bridge::answer_once(
      [reply = ScriptReplyPtr::ref(reply), context = GObjectPtr<JSCContext>::ref(context), &router,
       window_label = std::move(window_label), page](CommandAnswer answer) {
        const std::string envelope = answer_envelope(router, window_label, page, std::move(answer));
        g_autoptr(JSCValue) value = jsc_value_new_string(context.get(), envelope.c_str());
        webkit_script_message_reply_return_value(reply.get(), value);
      },
      "the shell gave no answer");
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                           WebKitScriptMessageReply* reply, gpointer data) {
  auto* window = static_cast<ShellWindow*>(data);
  ShellApp& app = window->app();
  bridge::Reply pending =
      reply_to_message(reply, jsc_value_get_context(value), app.router(), window->label());
  // The handler lives only in own pages' isolated world; a message that still arrives from
  // another page (the view navigated meanwhile) is refused like one from a foreign origin.
  WebKitWebView* view = window->web_view();
  const char* uri = view != nullptr ? webkit_web_view_get_uri(view) : nullptr;
  if (uri == nullptr || !app.origin_guard().is_own(uri)) {
    pending(make_error("the bridge answers only the application's own pages"));
    return TRUE;
  }
  if (!jsc_value_is_string(value)) {
    pending(make_error("malformed bridge message"));
    return TRUE;
  }
  g_autofree char* text = jsc_value_to_string(value);
  app.router().handle(app, window->label(), text, pending);
  return TRUE;
}

}  // namespace

void add_page_script(WebKitUserContentManager* content_manager, const OriginGuard& guard,
                     const std::string& source, const char* world) {
  std::string pattern = guard.script_pattern();
  const gchar* allow_list[] = {pattern.c_str(), nullptr};
  auto script = UserScriptPtr::adopt(
      world != nullptr
          ? webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world,
                                             allow_list, nullptr)
          : webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list,
                                   nullptr));
  webkit_user_content_manager_add_script(content_manager, script.get());
}

void install(ShellWindow& window) {
  WebKitUserContentManager* content_manager = window.content_manager();
  const OriginGuard& guard = window.app().origin_guard();
  // The native handler exists only in the isolated world, which only our own top-level pages
  // get; the page's main world talks to it through DOM events.
  add_page_script(content_manager, guard, isolated_world_script(), kWorldName);
  add_page_script(
      content_manager, guard,
      bridge::main_world_script(window.label(), window.app().hooks().dialogs,
                                window.app().router().payloads().slice_bytes(), kBlobBytesScript));

  std::string signal = std::string("script-message-with-reply-received::") + kHandlerName;
  connect<"script message", &on_script_message>(content_manager, signal.c_str(), &window);
  webkit_user_content_manager_register_script_message_handler_with_reply(content_manager,
                                                                         kHandlerName, kWorldName);
}

void uninstall(ShellWindow& window) {
  g_signal_handlers_disconnect_by_data(window.content_manager(), &window);
  webkit_user_content_manager_unregister_script_message_handler_in_world(window.content_manager(),
                                                                         kHandlerName, kWorldName);
}

std::string answer_envelope(const bridge::Router& router, const std::string& window_label,
                            std::uint64_t page, CommandAnswer answer) {
  if (!answer.ok() || !answer.value().is_binary()) return bridge::reply_envelope(answer);
  // Moved into the store: a document is never copied on its way out.
  std::vector<std::uint8_t> bytes = std::move(answer.value().get_binary());
  auto download = router.payloads().offer(window_label, page, std::move(bytes));
  if (!download) return bridge::reply_envelope(download.error());
  return bridge::bytes_envelope(download.value());
}

void deliver_event(WebKitWebView* view, std::string_view event, const Json& payload) {
  std::string script = deliver_event_script(event, payload);
  webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()),
                                      kWorldName, nullptr, nullptr, nullptr, nullptr);
}

std::string deliver_event_script(std::string_view event, const Json& payload) {
  // The message travels as one JSON string literal: no page text is ever parsed as code.
  return "globalThis.__webshellDeliver && globalThis.__webshellDeliver(" +
         dump(Json(bridge::event_message(event, payload))) + ");";
}

std::string isolated_world_script() {
  return R"JS((() => {
  'use strict';
  const handler = window.webkit && window.webkit.messageHandlers &&
                  window.webkit.messageHandlers.webshell;
  if (!handler) return;
  const doc = document;
  const respond = (id, replyText) => {
    doc.dispatchEvent(new CustomEvent('webshell:response', {
      detail: '{"id":' + id + ',"reply":' + replyText + '}',
    }));
  };
  doc.addEventListener('webshell:request', (e) => {
    if (typeof e.detail !== 'string') return;
    let request;
    try { request = JSON.parse(e.detail); } catch (_) { return; }
    if (!request || !Number.isSafeInteger(request.id)) return;
    let text;
    try { text = JSON.stringify(request.msg); } catch (_) { return; }
    handler.postMessage(text).then(
      (reply) => respond(request.id, reply),
      (error) => respond(request.id, JSON.stringify({
        ok: false, error: String(error && error.message !== undefined ? error.message : error),
      })));
  });
  Object.defineProperty(globalThis, '__webshellDeliver', {
    value: (text) => doc.dispatchEvent(new CustomEvent('webshell:event', { detail: text })),
  });
})();
)JS";
}

}  // namespace webshell::gtk::transport
