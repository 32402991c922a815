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
#include "gtk_app.hpp"
#include "gtk_window.hpp"
#include "ref_ptr.hpp"
#include "scheme_response.hpp"
#include "webkit_transport.hpp"
#include "webshell/bridge.hpp"

namespace webshell::gtk {

namespace {

constexpr const char* kRefusal = "the bridge answers only the application's own pages";

// A slice goes to WebKit as it is: the GBytes points into the document the store keeps and
// holds a share of it until WebKit is done with the slice.
void free_share(gpointer owned) { delete static_cast<std::shared_ptr<const Bytes>*>(owned); }

void finish_slice(WebKitURISchemeRequest* request, const DownloadSlice& slice) {
  auto* share = new std::shared_ptr<const Bytes>(slice.document);
  g_autoptr(GBytes) data = g_bytes_new_with_free_func(
      slice.data(), slice.length, callback_function<"transfer slice", &free_share>(), share);
  finish_response(request, ResponseKind::Transfer, 200, "OK", data, "application/octet-stream");
}

ShellWindow* window_of_view(const ShellApp& app, WebKitWebView* view) {
  if (view == nullptr) return nullptr;
  for (ShellWindow* window : app.windows()) {
    if (window->web_view() == view) return window;
  }
  return nullptr;
}

// Reads a request body of at most `most` bytes into one buffer, a piece at a time on the run
// loop (WebKit streams it in: a blocking read here would wait for the loop it blocks), then
// hands it on: with one byte more than `most` when it is longer (the rest is not read), nullopt
// when it cannot be read.
class BodyReader {
 public:
  using Done = std::function<void(std::optional<Bytes>)>;

  static void start(GObjectPtr<GInputStream> stream, std::size_t most, Done done) {
    if (!stream) {
      done(Bytes());
      return;
    }
    auto* reader = new BodyReader(std::move(stream), std::move(done));
    reader->body_.resize(most + 1);
    reader->read_next();
  }

 private:
  static constexpr std::size_t kMaxPiece = std::size_t{4} << 20;

  BodyReader(GObjectPtr<GInputStream> stream, Done done)
      : stream_(std::move(stream)), done_(std::move(done)) {}

  void read_next() {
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
    reader->filled_ += static_cast<std::size_t>(n);
    if (n > 0 && reader->filled_ < reader->body_.size()) {
      reader.release()->read_next();
      return;
    }
    reader->body_.resize(reader->filled_);
    reader->done_(std::move(reader->body_));
  }

  GObjectPtr<GInputStream> stream_;
  Done done_;
  Bytes body_;
  std::size_t filled_ = 0;
};

// The reply to a POST: the response to its request, given once; an answer never given is sent
// as an error, so the page's promise never waits forever.
bridge::Reply reply_to_post(WebKitURISchemeRequest* request, const bridge::Router& router,
                            std::string label) {
  const std::uint64_t page = router.payloads().page_of(label);  // the page that sent the body
  return bridge::answer_once(
      [request = GObjectPtr<WebKitURISchemeRequest>::ref(request), &router,
       label = std::move(label), page](CommandAnswer answer) {
        finish_text(request.get(), ResponseKind::Transfer, 200, "OK",
                    transport::answer_envelope(router, label, page, std::move(answer)));
      },
      "the shell gave no answer");
}

}  // namespace

void answer_payload_request(ShellApp& app, WebKitURISchemeRequest* request,
                            std::string_view address_text) {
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
    finish_text(request, ResponseKind::Transfer, 403, "Forbidden", kRefusal);
    return;
  }
  auto address = parse_slice_address(address_text);
  if (!address) {
    finish_text(request, ResponseKind::Transfer, 404, "Not Found", "no such transfer slice");
    return;
  }
  const std::string method = webkit_uri_scheme_request_get_http_method(request);
  const bridge::Router& router = app.router();
  if (method == "GET") {
    auto slice = router.payloads().download_slice(address->token, window->label(), address->offset);
    if (!slice) {
      finish_text(request, ResponseKind::Transfer, 404, "Not Found", slice.error().message);
      return;
    }
    finish_slice(request, slice.value());
    return;
  }
  if (method != "POST") {
    finish_text(request, ResponseKind::Transfer, 405, "Method Not Allowed",
                "only GET and POST are answered");
    return;
  }
  // A slice at the wrong place is refused before a byte of it is read; one is read up to the
  // most the transfer takes there, and a byte more to see that it is longer. (WebKit hands the
  // scheme handler a request without its Content-Length: the body stream is all there is.)
  // The token is checked before the body is touched: a request that names no waiting call
  // never reaches WebKit's body stream (which some bodies, a Blob's, can crash).
  bridge::Reply pending = reply_to_post(request, router, window->label());
  auto room = router.payloads().body_slice_room(address->token, window->label(), address->offset);
  if (!room) {
    pending(room.error());
    return;
  }
  auto body = GObjectPtr<GInputStream>::adopt(webkit_uri_scheme_request_get_http_body(request));
  BodyReader::start(std::move(body), static_cast<std::size_t>(room.value()),
                    [&app, alive = app.alive(), pending, token = std::string(address->token),
                     offset = address->offset, label = window->label()](std::optional<Bytes> body) {
                      if (alive.expired()) return;
                      if (!body) {
                        pending(make_error("the slice could not be read"));
                        return;
                      }
                      app.router().deliver_slice(app, token, label, offset, *body, pending);
                    });
}

}  // namespace webshell::gtk
