// Backend-internal: the one place that decides which pages are the application's own. Pages
// served from <scheme>://localhost/ get the bridge, events and the drag region; navigation and
// scheme requests elsewhere are refused. Every check in the backend goes through OriginGuard.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace webshell::gtk {

class OriginGuard {
 public:
  explicit OriginGuard(std::string_view uri_scheme);

  // "app://localhost".
  const std::string& origin() const { return origin_; }

  // True for a URL of the application's own origin: "<origin>/" followed by any path. The one
  // test every other check below is built on.
  bool is_own(std::string_view uri) const;

  // True when a web view may navigate to `uri`: own pages, the empty documents WebKit uses for
  // frames, and blob URLs the page made itself.
  bool allows_navigation(std::string_view uri) const;

  // True when a request for a document transfer (the bridge's payload path) may be answered:
  // the requesting view shows an own page, and the request's Origin header, when it has one,
  // is the application's origin (a frame of another site inside the page is refused).
  bool allows_payload_request(std::string_view page_uri,
                              std::optional<std::string_view> origin_header) const;

  // The user-script allow-list pattern that confines injected scripts to own pages.
  std::string script_pattern() const { return origin_ + "/*"; }

 private:
  std::string origin_;
};

}  // namespace webshell::gtk
