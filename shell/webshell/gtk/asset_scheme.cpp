/*
 * Answers a page's request with either a transfer payload or an asset from the application's
 * table. Checks run from origin to path to table, and each failure ends in the same not-found
 * answer.
 */
#include "asset_scheme.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "callbacks.hpp"
#include "gtk_app.hpp"
#include "payload_scheme.hpp"
#include "scheme_response.hpp"
#include "webshell/assets.hpp"

namespace webshell::gtk {

namespace {

using AssetBytes = std::vector<std::uint8_t>;

void free_asset(gpointer owned) { delete static_cast<AssetBytes*>(owned); }

}  // namespace

void answer_scheme_request(ShellApp& app, WebKitURISchemeRequest* request) {
  const AssetTable& assets = app.context().assets;
  const char* requested = webkit_uri_scheme_request_get_uri(request);
  // A foreign origin and an unparsable URI both leave this null.
  g_autoptr(GUri) uri = app.origin_guard().is_own(requested)
                            ? g_uri_parse(requested, G_URI_FLAGS_NONE, nullptr)
                            : nullptr;
  if (uri == nullptr) {
    finish_not_found(request);
    return;
  }
  // Percent-decoded, without query or fragment; owned by `uri`.
  const char* path = g_uri_get_path(uri);
  // Tested before the asset table, so transfers work even without a lookup function.
  if (std::string_view(path).starts_with(kPayloadPath)) {
    answer_payload_request(app, request, std::string_view(path).substr(kPayloadPath.size()));
    return;
  }
  if (assets.lookup == nullptr) {
    finish_not_found(request);
    return;
  }
  auto body = load_asset(assets, path);
  if (!body) {
    finish_not_found(request);
    return;
  }
  // Moved to the heap so the bytes outlive this call without a copy; GBytes deletes the vector
  // with its last reference.
  auto* bytes = new AssetBytes(std::move(*body));
  g_autoptr(GBytes) data = g_bytes_new_with_free_func(
      bytes->data(), bytes->size(), callback_function<"asset bytes", &free_asset>(), bytes);
  const std::string mime(mime_type_for(path));
  finish_response(request, ResponseKind::Asset, 200, "OK", data, mime.c_str());
}

}  // namespace webshell::gtk
