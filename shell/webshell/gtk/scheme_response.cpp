/*
 * Wraps a block of bytes in a memory stream and finishes a WebKit custom-scheme request with it;
 * the text and 404 helpers both go through finish_response, so status, type and headers are set in
 * one place.
 */
#include "scheme_response.hpp"

#include <libsoup/soup.h>

namespace webshell::gtk {

void finish_response(WebKitURISchemeRequest* request, ResponseKind kind, guint status,
                     const char* reason, GBytes* data, const char* mime) {
  const gsize size = g_bytes_get_size(data);
  g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(data);
  g_autoptr(WebKitURISchemeResponse) response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_status(response, status, reason);
  if (mime != nullptr) {
    webkit_uri_scheme_response_set_content_type(response, mime);
    // Without the header as well, fetch() sees no Content-Type.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", mime);
    // Sits inside the mime check, so a Transfer without a type gets neither header.
    if (kind == ResponseKind::Transfer) {
      soup_message_headers_append(headers, "Cache-Control", "no-store");
      soup_message_headers_set_content_length(headers, static_cast<goffset>(size));
    }
    // The response takes ownership of the headers, so they are not freed here.
    webkit_uri_scheme_response_set_http_headers(response, headers);
  }
  webkit_uri_scheme_request_finish_with_response(request, response);
}

void finish_text(WebKitURISchemeRequest* request, ResponseKind kind, guint status,
                 const char* reason, const std::string& text) {
  // Copies the text, so the caller's string need not outlive the call.
  g_autoptr(GBytes) data = g_bytes_new(text.data(), text.size());
  finish_response(request, kind, status, reason, data, "text/plain; charset=utf-8");
}

void finish_not_found(WebKitURISchemeRequest* request) {
  // An empty GBytes rather than null, since finish_response reads its size unchecked.
  g_autoptr(GBytes) empty = g_bytes_new(nullptr, 0);
  finish_response(request, ResponseKind::Asset, 404, "Not Found", empty, nullptr);
}

}  // namespace webshell::gtk
