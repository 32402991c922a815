// Accelerator texts ("CmdOrCtrl+Q", "Ctrl+Shift+S", "Alt+F4", "F11") and custom menu items.
#include "webshell/menu.hpp"

#include <array>
#include <cctype>
#include <string>
#include <string_view>
#include <utility>

namespace webshell {
namespace {

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

// Named keys in their canonical spelling; matched without regard to case.
constexpr std::array<std::string_view, 22> kNamedKeys = {
    "Space", "Tab",    "Enter",    "Escape", "Backspace", "Delete", "Insert", "Home",
    "End",   "PageUp", "PageDown", "Up",     "Down",      "Left",   "Right",  "Plus",
    "Minus", "Comma",  "Period",   "Slash",  "Semicolon", "Equal",
};

// Canonical form of a key token: "Q" for "q", "F11" for "f11", "Enter" for "return", ...;
// empty when the token names no key.
std::string canonical_key(std::string_view token) {
  // The token must not be empty, since token[0] is read below; Accelerator::parse rejects empty
  // parts before calling.
  if (token.size() == 1) {
    const unsigned char c = static_cast<unsigned char>(token[0]);
    if (std::isalpha(c)) return std::string(1, static_cast<char>(std::toupper(c)));
    if (std::isdigit(c)) return std::string(token);
    // Punctuation keys written as themselves ("Ctrl+,", "Ctrl+-", "Ctrl+=").
    constexpr std::string_view kPunctuation = ",.-=/;'[]\\`";
    // "+" is absent because parse splits on it; that key is written "Plus".
    if (kPunctuation.find(token[0]) != std::string_view::npos) return std::string(token);
    return {};
  }
  // One-character tokens were dealt with above, so one or two characters follow the F here. No
  // named key this short starts with F, so failing early hides none of them.
  if ((token[0] == 'F' || token[0] == 'f') && token.size() <= 3) {
    int number = 0;
    for (char c : token.substr(1)) {
      if (!std::isdigit(static_cast<unsigned char>(c))) return {};
      number = number * 10 + (c - '0');
    }
    // The check on token[1] refuses padded forms: "F5" passes but "F05" does not. "f24" gives 2,
    // then 24, and comes back as "F24"; "F25" is out of range.
    if (token[1] != '0' && number >= 1 && number <= 24) return "F" + std::to_string(number);
    return {};
  }
  if (equals_ignoring_case(token, "Return")) return "Enter";
  if (equals_ignoring_case(token, "Esc")) return "Escape";
  for (std::string_view name : kNamedKeys) {
    if (equals_ignoring_case(token, name)) return std::string(name);
  }
  return {};
}

}  // namespace

// Reads the text left to right, taking each part before a "+" as a modifier and the final part as
// the key. For "Ctrl+Shift+S" the separators are at 4 and 10, so the parts start at 0, 5 and 11:
// primary, shift, then key "S".
Result<Accelerator> Accelerator::parse(std::string_view text) {
  const std::string quoted = "\"" + std::string(text) + "\"";
  if (text.empty()) return make_error("empty accelerator");

  Accelerator accelerator;
  std::size_t start = 0;
  while (true) {
    const std::size_t plus = text.find('+', start);
    const bool last = plus == std::string_view::npos;
    const std::string_view token = text.substr(start, last ? std::string_view::npos : plus - start);
    // Catches a leading, doubled or trailing "+". In "Ctrl+" the start equals the length, which
    // substr accepts, giving an empty part.
    if (token.empty()) return make_error("empty part in accelerator " + quoted);

    // The final part is looked up as a key only, so "Ctrl+Shift" fails with unknown key "Shift".
    if (last) {
      std::string key = canonical_key(token);
      if (key.empty()) return make_error("unknown key \"" + std::string(token) + "\" in " + quoted);
      accelerator.key = std::move(key);
      return accelerator;
    }

    bool* flag = nullptr;
    for (std::string_view name :
         {"CmdOrCtrl", "CommandOrControl", "Ctrl", "Control", "Cmd", "Command", "Primary"}) {
      // All these spellings share one flag, so "Ctrl+Cmd+Q" is refused below as a repeated
      // modifier.
      if (equals_ignoring_case(token, name)) flag = &accelerator.primary;
    }
    if (equals_ignoring_case(token, "Shift")) flag = &accelerator.shift;
    if (equals_ignoring_case(token, "Alt") || equals_ignoring_case(token, "Option"))
      flag = &accelerator.alt;
    if (flag == nullptr) {
      return make_error("unknown modifier \"" + std::string(token) + "\" in " + quoted);
    }
    if (*flag) return make_error("repeated modifier \"" + std::string(token) + "\" in " + quoted);
    *flag = true;
    start = plus + 1;
  }
}

Result<MenuItem> MenuItem::custom(std::string id, std::string text, std::string accelerator) {
  if (id.empty()) return make_error("a custom menu item needs an identifier");
  if (!accelerator.empty()) {
    // Parsed only to report a bad accelerator now; the item keeps the text as it was given. An
    // empty text means no accelerator and skips the check.
    auto parsed = Accelerator::parse(accelerator);
    if (!parsed) return make_error("menu item " + id + ": " + parsed.error().message);
  }
  MenuItem item;
  item.kind = Kind::Custom;
  item.id = std::move(id);
  item.text = std::move(text);
  item.accelerator = std::move(accelerator);
  return item;
}

}  // namespace webshell
