// The backend's origin guard: which URLs are the application's own pages and where a view may
// navigate.
#include "origin_guard.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace {

using webshell::gtk::OriginGuard;

TEST(OriginGuard, OwnPagesAreThoseUnderTheOriginAndNothingThatOnlyStartsLikeIt) {
  const OriginGuard guard("app");
  EXPECT_EQ(guard.origin(), "app://localhost");
  EXPECT_EQ(guard.script_pattern(), "app://localhost/*");
  const struct {
    std::string_view uri;
    bool own;
    bool navigable;
  } cases[] = {
      {"app://localhost/index.html", true, true},
      {"app://localhost/", true, true},
      {"app://localhost/js/app.js?x=1#y", true, true},
      {"app://localhost", false, false},
      {"app://localhost.evil/index.html", false, false},
      {"app://localhostx/index.html", false, false},
      {"app://elsewhere/index.html", false, false},
      {"app://user@localhost/index.html", false, false},
      {"other://localhost/index.html", false, false},
      {"https://example.com/", false, false},
      {"about:blank", false, true},
      {"about:srcdoc", false, true},
      {"about:config", false, false},
      {"blob:app://localhost/5f0c", false, true},
      {"blob:https://example.com/5f0c", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    // The URI is printed on failure because every row runs through these same two lines.
    EXPECT_EQ(guard.is_own(c.uri), c.own) << c.uri;
    EXPECT_EQ(guard.allows_navigation(c.uri), c.navigable) << c.uri;
  }
}

}  // namespace
