// Semantic Versioning 2.0.0: MAJOR.MINOR.PATCH[-PRE.RELEASE][+BUILD.METADATA].
#include <algorithm>
#include <limits>

#include "webshell/context.hpp"

namespace webshell {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool all_digits(std::string_view s) { return std::all_of(s.begin(), s.end(), is_digit); }

Error invalid(std::string_view text, std::string_view why) {
  return make_error("invalid version \"" + std::string(text) + "\": " + std::string(why));
}

// One numeric part of the version core: digits, no leading zero, fits in 64 bits.
std::optional<std::uint64_t> parse_number(std::string_view s) {
  // A lone "0" passes, while "01" and the empty string, as in "1..2", are refused.
  if (s.empty() || !all_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : s) {
    auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests the bound before multiplying, since unsigned arithmetic would wrap silently. With
    // value 1844674407370955161, digit 5 still fits (it gives the 64-bit maximum), but digit 6
    // lowers the limit to 1844674407370955160 and is refused.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// Dot-separated, non-empty identifiers of [0-9A-Za-z-]; in a pre-release a numeric
// identifier has no leading zero.
bool valid_identifiers(std::string_view s, bool pre_release) {
  for (;;) {
    std::size_t dot = s.find('.');
    // Without a dot, npos makes this the whole remainder. A leading, doubled or trailing dot
    // yields an empty identifier and fails below.
    std::string_view id = s.substr(0, dot);
    if (id.empty() || !std::all_of(id.begin(), id.end(), is_identifier_char)) return false;
    // "0" and "01a" are allowed, "01" is not; build metadata skips this test.
    if (pre_release && id.size() > 1 && id[0] == '0' && all_digits(id)) return false;
    if (dot == std::string_view::npos) return true;
    s.remove_prefix(dot + 1);
  }
}

}  // namespace

Result<SemVer> SemVer::parse(std::string_view text) {
  SemVer version;
  std::string_view rest = text;

  // Build metadata is cut off first because it may itself contain hyphens: "1.0.0+a-b" has no
  // pre-release.
  if (std::size_t plus = rest.find('+'); plus != std::string_view::npos) {
    std::string_view build = rest.substr(plus + 1);
    if (!valid_identifiers(build, false)) return invalid(text, "bad build metadata");
    version.build = std::string(build);
    rest = rest.substr(0, plus);
  }
  // Splits at the first hyphen only, so "1.0.0-x-y" has the pre-release "x-y".
  if (std::size_t dash = rest.find('-'); dash != std::string_view::npos) {
    std::string_view pre = rest.substr(dash + 1);
    if (!valid_identifiers(pre, true)) return invalid(text, "bad pre-release");
    version.pre_release = std::string(pre);
    rest = rest.substr(0, dash);
  }

  std::uint64_t* parts[] = {&version.major, &version.minor, &version.patch};
  for (std::size_t i = 0; i < 3; ++i) {
    std::size_t dot = rest.find('.');
    if ((i < 2) == (dot == std::string_view::npos)) {
      return invalid(text, "expected MAJOR.MINOR.PATCH");
    }
    auto number = parse_number(rest.substr(0, dot));
    if (!number) return invalid(text, "bad number in MAJOR.MINOR.PATCH");
    *parts[i] = *number;
    rest = i < 2 ? rest.substr(dot + 1) : std::string_view{};
  }
  return version;
}

std::string SemVer::to_string() const {
  std::string text =
      std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  // parse() rejects an empty suffix, so an empty field means there was none.
  if (!pre_release.empty()) text += "-" + pre_release;
  if (!build.empty()) text += "+" + build;
  return text;
}

}  // namespace webshell
