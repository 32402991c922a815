// Backend-internal: answering a request on the application's URI scheme, shared by the page's
// assets (asset_scheme.cpp) and the document transfers (payload_scheme.cpp).
#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace webshell::gtk {

// How a response is marked: an asset by its type alone; a transfer slice also by its length
// (Content-Length) and as never to be cached.
enum class ResponseKind { Asset, Transfer };

// Finishes `request` with `data` (a reference of its own is taken). Without `mime` the response
// carries no type and no headers.
void finish_response(WebKitURISchemeRequest* request, ResponseKind kind, guint status,
                     const char* reason, GBytes* data, const char* mime);

// Plain UTF-8 text.
void finish_text(WebKitURISchemeRequest* request, ResponseKind kind, guint status,
                 const char* reason, const std::string& text);

// An empty 404 without a type.
void finish_not_found(WebKitURISchemeRequest* request);

}  // namespace webshell::gtk
