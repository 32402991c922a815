// Semantic version parsing, and the permission table of the two windows.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "config.hpp"
#include "test_empty_assets.hpp"
#include "webshell/context.hpp"
#include "webshell/permissions.hpp"

namespace {

TEST(SemVer, ValidTexts) {
  // The braces give major, minor, patch, pre-release and build in that order. Only the first
  // hyphen after the patch number separates: "1.2.3----RC-SNAPSHOT..." has a pre-release that
  // itself starts with three hyphens. Hyphens after "+" belong to the build part. The last row is
  // the largest 64-bit number, 2^64 - 1.
  const struct {
    const char* text;
    webshell::SemVer version;
  } cases[] = {
      {"1.5.0", {1, 5, 0, "", ""}},
      {"0.0.0", {0, 0, 0, "", ""}},
      {"10.20.30", {10, 20, 30, "", ""}},
      {"1.0.0-alpha", {1, 0, 0, "alpha", ""}},
      {"1.0.0-alpha.1", {1, 0, 0, "alpha.1", ""}},
      {"1.0.0-0.3.7", {1, 0, 0, "0.3.7", ""}},
      {"1.0.0-x.7.z.92", {1, 0, 0, "x.7.z.92", ""}},
      {"1.0.0-x-y-z.--", {1, 0, 0, "x-y-z.--", ""}},
      {"1.0.0-alpha+001", {1, 0, 0, "alpha", "001"}},
      {"1.0.0+20130313144700", {1, 0, 0, "", "20130313144700"}},
      {"1.0.0-beta+exp.sha.5114f85", {1, 0, 0, "beta", "exp.sha.5114f85"}},
      {"1.0.0+21AF26D3---117B344092BD", {1, 0, 0, "", "21AF26D3---117B344092BD"}},
      {"1.0.0-0A.is.legal", {1, 0, 0, "0A.is.legal", ""}},
      {"1.2.3----RC-SNAPSHOT.12.9.1--.12+788", {1, 2, 3, "---RC-SNAPSHOT.12.9.1--.12", "788"}},
      {"18446744073709551615.0.0", {18446744073709551615ull, 0, 0, "", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = webshell::SemVer::parse(c.text);
    // The streamed message is evaluated only when the check fails. That matters because error()
    // throws on a successful result.
    ASSERT_TRUE(parsed.ok()) << parsed.error().message;
    EXPECT_EQ(parsed.value(), c.version);
    // Writing the version out again must give the input exactly, so nothing may be normalised,
    // such as the leading zeros in the build part "001".
    EXPECT_EQ(parsed.value().to_string(), c.text);
  }
}

TEST(SemVer, InvalidTexts) {
  // Leading zeros are refused in the three numbers and in all-digit pre-release identifiers such
  // as "0123", though "0A" and the build part "001" are valid above. Identifiers may not be empty.
  // 18446744073709551616 is 2^64, one more than fits, and must be an error, not wrap to 0. The
  // last text ends in a full-width digit three, which does not count as a digit.
  for (const char* text : {"",
                           "1",
                           "1.2",
                           "1.2.3.4",
                           "01.1.1",
                           "1.01.1",
                           "1.1.01",
                           "1.2.3-0123",
                           "1.2.3-0123.0123",
                           "1.2.3-",
                           "1.2.3+",
                           "1.2.3-+",
                           "1.2.3-alpha..1",
                           "1.2.3+build..1",
                           "1.2.3-alpha_beta",
                           "1.2.3+build$",
                           "v1.2.3",
                           " 1.2.3",
                           "1.2.3 ",
                           "1.2.-3",
                           "-1.2.3",
                           "1.2.3.DEV",
                           "1.2-SNAPSHOT",
                           "+invalid",
                           "-invalid",
                           "alpha",
                           "1.2.3-beta.01",
                           "18446744073709551616.0.0",
                           "99999999999999999999999.0.0",
                           "1..3",
                           "1.2.3\n",
                           "1.2.\xef\xbc\x93"}) {
    auto parsed = webshell::SemVer::parse(text);
    EXPECT_FALSE(parsed.ok()) << '"' << text << '"';
  }
}

// Built on the first call and shared by the tests here. The permissions are moved out of the
// temporary context into the static, so the returned reference stays valid. An empty asset table
// is enough, as no page is loaded.
const webshell::PermissionTable& table() {
  static const webshell::PermissionTable permissions =
      lumipen::materialize_context(test_empty_assets()).value().permissions;
  return permissions;
}

// The operations that separate the two windows. They are tested from three sides: refused to
// "about", allowed to "main", and absent from the core set.
constexpr std::string_view kMainOnly[] = {
    webshell::op::kDialogOpen,     webshell::op::kDialogSave,          webshell::op::kDialogMessage,
    webshell::op::kWindowSetTitle, webshell::op::kWindowStartDragging, webshell::op::kWebviewPrint,
};

TEST(Permissions, AboutIsRefusedDialogsTitleDraggingAndPrint) {
  for (std::string_view op : kMainOnly) EXPECT_FALSE(table().allowed("about", op)) << op;
}

TEST(Permissions, MainIsAllowedThem) {
  for (std::string_view op : kMainOnly) EXPECT_TRUE(table().allowed("main", op)) << op;
}

TEST(Permissions, BothWindowsGetTheCoreSet) {
  const auto core = webshell::core_permissions();
  // Names four members outright. The next loop only walks what core_permissions() returns, so it
  // would not notice if one of these were dropped.
  for (std::string_view op : {webshell::op::kEventListen, webshell::op::kEventUnlisten,
                              webshell::op::kEventEmit, webshell::op::kWindowToggleMaximize}) {
    EXPECT_NE(std::find(core.begin(), core.end(), op), core.end()) << op;
  }
  for (std::string_view op : core) {
    EXPECT_TRUE(table().allowed("main", op)) << op;
    EXPECT_TRUE(table().allowed("about", op)) << op;
  }
  // An entry with core set to true is granted the whole core set, so adding one of these
  // operations to it would open that operation to "about" as well.
  for (std::string_view op : kMainOnly) {
    EXPECT_EQ(std::find(core.begin(), core.end(), op), core.end()) << op;
  }
}

TEST(Permissions, UnknownWindowOrOperationIsRefused) {
  // Labels are compared exactly: another letter case or a trailing space makes a different window,
  // which has no entry and so not even the core set.
  for (const char* label : {"", "Main", "main ", "ABOUT", "settings"}) {
    EXPECT_FALSE(table().allowed(label, webshell::op::kEventListen)) << label;
    EXPECT_FALSE(table().allowed(label, webshell::op::kDialogOpen)) << label;
  }
  // Operations are matched as whole names, so "dialog:*" is no wildcard. Real-looking names such
  // as "window:close" are refused to "main" too, because they are neither in the core set nor
  // granted.
  for (const char* op : {"", "dialog:*", "dialog:open ", "DIALOG:OPEN", "fs:read-file",
                         "shell:open", "window:close", "window:set-size"}) {
    EXPECT_FALSE(table().allowed("main", op)) << op;
  }
  // A table without entries refuses even a core operation: the core set comes from a window's
  // entry, not by default.
  EXPECT_FALSE(webshell::PermissionTable{}.allowed("main", webshell::op::kEventListen));
}

}  // namespace
