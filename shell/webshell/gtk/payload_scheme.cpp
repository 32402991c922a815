#include "payload_scheme.hpp"

#include <libsoup/soup.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "callbacks.hpp"
#include "gobject_ptr.hpp"
#include "gtk_app.hpp"
#include "gtk_window.hpp"
#include "webkit_transport.hpp"
#include "webshell/bridge.hpp"

namespace webshell::gtk {

namespace {

constexpr const char* kRefusal = "the bridge answers only the application's own pages";

void finish(WebKitURISchemeRequest* request, guint status, const char* reason, GBytes* data,
            const char* mime) {
  g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(data);
  g_autoptr(WebKitURISchemeResponse) response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(data)));
  webkit_uri_scheme_response_set_status(response, status, reason);
  webkit_uri_scheme_response_set_content_type(response, mime);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", mime);
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
}

void finish_text(WebKitURISchemeRequest* request, guint status, const char* reason,
                 const std::string& text) {
  g_autoptr(GBytes) data = g_bytes_new(text.data(), text.size());
  finish(request, status, reason, data, "text/plain; charset=utf-8");
}

// The bytes go to WebKit as they are: the vector is handed over, not copied.
void finish_bytes(WebKitURISchemeRequest* request, std::vector<std::uint8_t> bytes) {
  auto* owned = new std::vector<std::uint8_t>(std::move(bytes));
  g_autoptr(GBytes) data = g_bytes_new_with_free_func(
      owned->data(), owned->size(),
      [](gpointer vector) { delete static_cast<std::vector<std::uint8_t>*>(vector); }, owned);
  finish(request, 200, "OK", data, "application/octet-stream");
}

ShellWindow* window_of_view(const ShellApp& app, WebKitWebView* view) {
  if (view == nullptr) return nullptr;
  for (ShellWindow* window : app.windows()) {
    if (window->web_view() == view) return window;
  }
  return nullptr;
}

// Reads a request body into one buffer, a piece at a time on the run loop (WebKit streams it
// in: a blocking read here would wait for the loop it blocks), then hands it on.
class BodyReader {
 public:
  using Done = std::function<void(std::optional<std::vector<std::uint8_t>>)>;

  static void start(WebKitURISchemeRequest* request, Done done) {
    GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
    if (stream == nullptr) {
      done(std::vector<std::uint8_t>());
      return;
    }
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    const goffset declared =
        headers != nullptr ? soup_message_headers_get_content_length(headers) : 0;
    auto* reader = new BodyReader(stream, std::move(done));
    // One byte more than announced, so that the end is seen without growing.
    reader->body_.resize(declared > 0 ? static_cast<std::size_t>(declared) + 1 : kFirstChunk);
    reader->read_next();
  }

 private:
  static constexpr std::size_t kFirstChunk = std::size_t{1} << 16;
  static constexpr std::size_t kMaxPiece = std::size_t{4} << 20;

  BodyReader(GInputStream* stream, Done done)
      : stream_(GObjectPtr<GInputStream>::adopt(stream)), done_(std::move(done)) {}

  void read_next() {
    if (filled_ == body_.size()) body_.resize(body_.size() * 2);
    // WebKit's body stream copies synchronously on the run loop: a bounded piece per turn keeps
    // the window answering between them.
    const std::size_t piece = std::min(body_.size() - filled_, kMaxPiece);
    g_input_stream_read_async(stream_.get(), body_.data() + filled_, piece, G_PRIORITY_DEFAULT,
                              nullptr, callback_function<"request body read", &on_read>(), this);
  }

  static void on_read(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<BodyReader> reader(static_cast<BodyReader*>(data));
    const gssize n = g_input_stream_read_finish(G_INPUT_STREAM(source), result, nullptr);
    if (n < 0) {
      reader->done_(std::nullopt);
      return;
    }
    if (n > 0) {
      reader->filled_ += static_cast<std::size_t>(n);
      reader.release()->read_next();
      return;
    }
    reader->body_.resize(reader->filled_);
    reader->done_(std::move(reader->body_));
  }

  GObjectPtr<GInputStream> stream_;
  Done done_;
  std::vector<std::uint8_t> body_;
  std::size_t filled_ = 0;
};

// A POST waiting for its command's answer; an answer never given is sent as an error when the
// last copy goes away, so the page's promise never waits forever.
class PendingPost {
 public:
  PendingPost(WebKitURISchemeRequest* request, const bridge::Router& router, std::string label)
      : request_(GObjectPtr<WebKitURISchemeRequest>::ref(request)),
        router_(router),
        label_(std::move(label)) {}
  ~PendingPost() {
    if (!answered_) answer(make_error("the shell gave no answer"));
  }
  PendingPost(const PendingPost&) = delete;
  PendingPost& operator=(const PendingPost&) = delete;

  void answer(CommandAnswer answer) {
    if (answered_) return;
    answered_ = true;
    finish_text(request_.get(), 200, "OK",
                transport::answer_envelope(router_, label_, std::move(answer)));
  }

 private:
  GObjectPtr<WebKitURISchemeRequest> request_;
  const bridge::Router& router_;
  std::string label_;
  bool answered_ = false;
};

}  // namespace

void answer_payload_request(ShellApp& app, WebKitURISchemeRequest* request,
                            std::string_view token) {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  ShellWindow* window = window_of_view(app, view);
  const char* page = view != nullptr ? webkit_web_view_get_uri(view) : nullptr;
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* origin =
      headers != nullptr ? soup_message_headers_get_one(headers, "Origin") : nullptr;
  std::optional<std::string_view> origin_header;
  if (origin != nullptr) origin_header = origin;
  if (window == nullptr || page == nullptr ||
      !app.origin_guard().allows_payload_request(page, origin_header)) {
    finish_text(request, 403, "Forbidden", kRefusal);
    return;
  }
  const std::string method = webkit_uri_scheme_request_get_http_method(request);
  const bridge::Router& router = app.router();
  if (method == "GET") {
    auto bytes = router.payloads().take_download(token, window->label());
    if (!bytes) {
      finish_text(request, 404, "Not Found", bytes.error().message);
      return;
    }
    finish_bytes(request, std::move(bytes).value());
    return;
  }
  if (method != "POST") {
    finish_text(request, 405, "Method Not Allowed", "only GET and POST are answered");
    return;
  }
  auto pending = std::make_shared<PendingPost>(request, router, window->label());
  BodyReader::start(request, [&app, alive = app.alive(), pending, token = std::string(token),
                              label = window->label()](auto body) {
    if (alive.expired()) return;
    if (!body) {
      pending->answer(make_error("the request body could not be read"));
      return;
    }
    app.router().deliver_body(app, token, label, std::move(*body), [pending](CommandAnswer answer) {
      pending->answer(std::move(answer));
    });
  });
}

}  // namespace webshell::gtk
