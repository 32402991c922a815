#include <string>

#include "webshell/bridge.hpp"
#include "webshell/bridge_js.hpp"  // generated from core/bridge.js: kBridgeJs

namespace webshell::bridge {

std::string main_world_script(std::string_view window_label, bool dialogs, std::size_t slice_bytes,
                              std::string_view blob_bytes) {
  auto literal = [](std::string_view text) {
    return Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
  };
  // bridge.js is one function expression; the script calls it with the window's values.
  return std::string(kBridgeJs) + "(" + literal(window_label) + ", " +
         (dialogs ? "true" : "false") + ", " + std::to_string(slice_bytes) + ", " +
         literal(kPayloadPath) + ", " + std::string(blob_bytes) + ");\n";
}

}  // namespace webshell::bridge
