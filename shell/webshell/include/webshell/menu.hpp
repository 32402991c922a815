// A platform-neutral application menu model. Backends render it natively.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "webshell/result.hpp"

namespace webshell {

struct MenuItem {
  enum class Kind {
    Custom,  // reaches the menu-event handler with `id`
    Separator,
    Submenu,  // `text` opening `items`
    // The system's predefined items; backends map each to the platform's nearest action.
    Services,
    Hide,
    HideOthers,
    ShowAll,
    CloseWindow,
    Undo,
    Redo,
    Cut,
    Copy,
    Paste,
    SelectAll,
    Fullscreen,
    Minimize,
    Zoom,
  };
  Kind kind = Kind::Separator;
  std::string id;  // Custom only
  // Custom and Submenu; a predefined item takes the backend's own text unless one is given.
  std::string text;
  std::string accelerator;      // Custom only, e.g. "CmdOrCtrl+Q"; empty for none
  bool enabled = true;          // Custom only: a disabled item is shown greyed and does nothing
  std::vector<MenuItem> items;  // Submenu only

  // A custom item; fails when the accelerator cannot be parsed.
  static Result<MenuItem> custom(std::string id, std::string text, std::string accelerator = {});
  static MenuItem predefined(Kind kind, std::string text = {}) {
    MenuItem item;
    item.kind = kind;
    item.text = std::move(text);
    return item;
  }
  static MenuItem separator() { return MenuItem{}; }
  static MenuItem submenu(std::string text, std::vector<MenuItem> items) {
    MenuItem item;
    item.kind = Kind::Submenu;
    item.text = std::move(text);
    item.items = std::move(items);
    return item;
  }
  MenuItem disabled_if(bool condition) && {
    enabled = enabled && !condition;
    return std::move(*this);
  }
};

struct Submenu {
  std::string title;
  std::vector<MenuItem> items;
};

struct Menu {
  std::vector<Submenu> submenus;
};

struct MenuEvent {
  std::string id;  // the clicked custom item's identifier
};

// Parses "CmdOrCtrl+Q", "Ctrl+Shift+S", ...; used by MenuItem::custom and by backends.
struct Accelerator {
  bool primary = false;  // CmdOrCtrl / Ctrl on Linux
  bool shift = false, alt = false;
  std::string key;  // "Q", "F11", ...
  static Result<Accelerator> parse(std::string_view text);
};

}  // namespace webshell
