// Backend-internal: document transfers on the application's URI scheme, a slice per request. A
// page fetches the bytes a command answered (GET) and sends the bytes of a call (POST) at
// <origin>/.webshell/payload/<token>/<offset>; the token is one-time and bound to its window,
// and only the next slice in order is taken (webshell/payloads.hpp). Answered only for a
// request from one of the application's views showing an own page, with no foreign Origin
// (OriginGuard::allows_payload_request).
#pragma once

#include <webkit2/webkit2.h>

#include <string_view>

#include "webshell/payloads.hpp"

namespace webshell::gtk {

class ShellApp;

// Answers one request whose path starts with kPayloadPath; `address` is the rest of the path.
void answer_payload_request(ShellApp& app, WebKitURISchemeRequest* request,
                            std::string_view address);

}  // namespace webshell::gtk
