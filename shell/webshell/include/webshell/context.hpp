// The application context: everything an application is configured with, fixed at build time
// and materialised once at start-up.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "webshell/assets.hpp"
#include "webshell/permissions.hpp"
#include "webshell/result.hpp"

namespace webshell {

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre_release;  // without the leading "-"
  std::string build;        // without the leading "+"

  // Semantic Versioning 2.0.0 text; an Error says what is wrong.
  static Result<SemVer> parse(std::string_view text);
  std::string to_string() const;
  bool operator==(const SemVer&) const = default;
};

struct PackageInfo {
  std::string name;  // display name, e.g. "Lumipen"
  SemVer version;
  std::string description;
  std::string code_name;
  std::vector<std::string> authors;
};

struct WindowConfig {
  std::string label;
  std::string page = "index.html";  // asset path of the window's page
  std::string title;
  int width = 800, height = 600;                    // inner size, logical pixels
  std::optional<int> min_width, min_height;         // minimum inner size
  bool resizable = true, minimizable = true, maximizable = true, closable = true;
  bool centered = false;
  bool visible = true, focused = true;
  std::string initialization_script;  // runs in the page before its own scripts
};

struct Icon {
  int width = 0, height = 0;
  std::span<const std::uint8_t> rgba;  // width * height * 4 bytes, non-premultiplied
};

struct Context {
  std::string identifier;  // reverse-domain id; on Linux also the GApplication id
  PackageInfo package;
  std::vector<WindowConfig> windows;  // created when the run loop starts, in order
  AssetTable assets;
  PermissionTable permissions;
  Icon window_icon;
  // Pages are served from <scheme>://localhost/; the same on every run so local storage persists.
  std::string uri_scheme = "app";
};

}  // namespace webshell
