// Backend-internal: the application's URI scheme. The page is served from the context's asset
// table; requests under the transfer path go to payload_scheme.hpp. Only the application's own
// origin is answered (origin_guard.hpp); anything else is an empty 404.
#pragma once

#include <webkit2/webkit2.h>

namespace webshell::gtk {

class ShellApp;

void answer_scheme_request(ShellApp& app, WebKitURISchemeRequest* request);

}  // namespace webshell::gtk
