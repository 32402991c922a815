/*
 * Judges addresses by plain text comparison with one stored origin; both allow checks rest on
 * is_own.
 */
#include "origin_guard.hpp"

namespace webshell::gtk {

OriginGuard::OriginGuard(std::string_view uri_scheme)
    : origin_(std::string(uri_scheme) + "://localhost") {}

bool OriginGuard::is_own(std::string_view uri) const {
  return uri.size() > origin_.size() && uri.starts_with(origin_) && uri[origin_.size()] == '/';
}

bool OriginGuard::allows_navigation(std::string_view uri) const {
  if (uri == "about:blank" || uri == "about:srcdoc") return true;
  if (uri.starts_with("blob:")) return is_own(uri.substr(5));
  return is_own(uri);
}

bool OriginGuard::allows_payload_request(std::string_view page_uri,
                                         std::optional<std::string_view> origin_header) const {
  if (!is_own(page_uri)) return false;
  return !origin_header || *origin_header == origin_;
}

}  // namespace webshell::gtk
