// The compiled-in configuration: identity, main window, window icon, icon set, and the fatal
// start-up failure on a bad version text.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "config.hpp"
#include "page_assets.hpp"
#include "test_fixture_assets.hpp"

namespace {

// Builds a new context for each caller. The std::move picks the value() overload that lets the
// context be moved out; after a failure that call throws, so the test ends there.
webshell::Context context() {
  auto materialized = lumipen::materialize_context(page_assets());
  EXPECT_TRUE(materialized.ok());
  return std::move(materialized).value();
}

TEST(Config, Identity) {
  const webshell::Context c = context();
  EXPECT_TRUE(g_application_id_is_valid(c.identifier.c_str())) << c.identifier;
  EXPECT_EQ(c.identifier, lumipen::kAppId);
  EXPECT_EQ(c.package.name, "Lumipen");
  // The outer parentheses keep the commas inside the braces from being read as separate macro
  // arguments.
  EXPECT_EQ(c.package.version, (webshell::SemVer{1, 5, 0, "", ""}));
  EXPECT_EQ(c.package.version.to_string(), "1.5.0");
  EXPECT_EQ(c.package.description,
            "Quorvel \xe2\x80\x94 desktop DOCX editor built around the SuperDoc engine");
  // Counts bytes, not characters: the text has 62 characters, and its dash takes three bytes in
  // UTF-8, which makes 64.
  EXPECT_EQ(c.package.description.size(), 64u);
  EXPECT_EQ(c.package.code_name, "Quorvel");
  EXPECT_TRUE(c.package.authors.empty());
  EXPECT_EQ(c.uri_scheme, "app");
}

TEST(Config, OneMainWindow) {
  const webshell::Context c = context();
  // An ASSERT, because the next line reads element 0.
  ASSERT_EQ(c.windows.size(), 1u);
  const webshell::WindowConfig& w = c.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.page, "index.html");
  EXPECT_EQ(w.title, "Lumipen");
  EXPECT_EQ(w.width, 1450);
  EXPECT_EQ(w.height, 1100);
  EXPECT_EQ(w.min_width, 640);
  EXPECT_EQ(w.min_height, 480);
  EXPECT_TRUE(w.resizable && w.minimizable && w.maximizable && w.closable);
  EXPECT_FALSE(w.centered);
  EXPECT_TRUE(w.visible && w.focused);
  EXPECT_TRUE(w.initialization_script.empty());
  // The window's page is served from the context's table.
  EXPECT_TRUE(webshell::load_asset(c.assets, w.page).has_value());
}

TEST(Config, TakesTheGivenAssetTable) {
  auto c = lumipen::materialize_context(test_fixture_assets());
  ASSERT_TRUE(c.ok());
  // Equal lookup and data pointers show that the context refers to the given table's storage and
  // holds no copy of the entries.
  EXPECT_EQ(c.value().assets.lookup, test_fixture_assets().lookup);
  EXPECT_EQ(c.value().assets.entries.data(), test_fixture_assets().entries.data());
}

// Pixels of a PNG as non-premultiplied RGBA rows without padding.
std::vector<std::uint8_t> png_rgba(const std::string& path, int* width, int* height) {
  g_autoptr(GError) error = nullptr;
  g_autoptr(GdkPixbuf) loaded = gdk_pixbuf_new_from_file(path.c_str(), &error);
  EXPECT_NE(loaded, nullptr) << path << ": " << (error ? error->message : "");
  // Returns before width and height are written, so a caller sees the values it set itself and an
  // empty vector.
  if (loaded == nullptr) return {};
  // Gives four channels whether or not the PNG had alpha. FALSE means that no colour is turned
  // transparent, and the three zeros are then ignored.
  g_autoptr(GdkPixbuf) rgba = gdk_pixbuf_add_alpha(loaded, FALSE, 0, 0, 0);
  *width = gdk_pixbuf_get_width(rgba);
  *height = gdk_pixbuf_get_height(rgba);
  std::vector<std::uint8_t> pixels;
  const guint8* data = gdk_pixbuf_read_pixels(rgba);
  for (int y = 0; y < *height; ++y) {
    // Rows may be padded, so the rowstride can exceed width * 4. Stepping by it and copying only
    // width * 4 bytes leaves the padding out.
    const guint8* row = data + static_cast<std::ptrdiff_t>(y) * gdk_pixbuf_get_rowstride(rgba);
    pixels.insert(pixels.end(), row, row + *width * 4);
  }
  return pixels;
}

TEST(Config, WindowIconIsThe32PixelIcon) {
  const webshell::Icon icon = context().window_icon;
  ASSERT_EQ(icon.width, 32);
  ASSERT_EQ(icon.height, 32);
  // 32 * 32 pixels of four bytes each.
  ASSERT_EQ(icon.rgba.size(), 4096u);
  int width = 0, height = 0;
  const auto expected = png_rgba(std::string(LUMIPEN_ICON_DIR) + "/32x32.png", &width, &height);
  // The form of std::equal with both ends given returns false on different lengths, so a PNG that
  // failed to load cannot cause a read past its end.
  EXPECT_TRUE(std::equal(icon.rgba.begin(), icon.rgba.end(), expected.begin(), expected.end()));
  // Rounded tile: the corner is transparent, the middle is opaque.
  EXPECT_EQ(icon.rgba[3], 0);
  // The alpha byte of column 16 in row 16: pixel 16 * 32 + 16 = 528 starts at byte 2112, and its
  // alpha is byte 2115.
  EXPECT_EQ(icon.rgba[(16 * 32 + 16) * 4 + 3], 255);
}

TEST(Config, IconSetSizes) {
  const struct {
    const char* file;
    int size;
  } cases[] = {{"32x32.png", 32}, {"128x128.png", 128}, {"128x128@2x.png", 256}, {"icon.png", 512}};
  for (const auto& c : cases) {
    int width = 0, height = 0;
    png_rgba(std::string(LUMIPEN_ICON_DIR) + "/" + c.file, &width, &height);
    EXPECT_EQ(width, c.size) << c.file;
    EXPECT_EQ(height, c.size) << c.file;
  }
}

TEST(Config, VersionTextIsParsedWhenMaterialised) {
  // The second argument replaces the compiled-in version text. What follows "-" is the pre-release
  // part, up to the "+" that starts the build part.
  auto c = lumipen::materialize_context(page_assets(), "2.0.1-rc.1+build.7");
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(c.value().package.version, (webshell::SemVer{2, 0, 1, "rc.1", "build.7"}));
}

TEST(Config, BadVersionTextIsAnError) {
  for (const char* text : {"not.a.version", "", "1.5", "v1.5.0", "1.5.0 "}) {
    auto c = lumipen::materialize_context(page_assets(), text);
    ASSERT_FALSE(c.ok()) << text;
    // The message must quote the rejected text, so that a failed start shows what was wrong.
    EXPECT_NE(c.error().message.find(text), std::string::npos) << c.error().message;
  }
}

// The start-up path of the program: a context that cannot be materialised ends the process
// with status 101 and a message on standard error.
void start_with_version(std::string_view text) {
  auto c = lumipen::materialize_context(page_assets(), text);
  if (!c) lumipen::fail_startup(c.error().message);
  // Reached only with a valid version. Both paths end the process, so the exit status tells which
  // one ran.
  std::exit(0);
}

TEST(ConfigDeathTest, BadVersionEndsStartUpWith101) {
  // In this style the child process starts the test program afresh instead of going on from a
  // plain fork, so threads in the parent do not matter.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(start_with_version("not.a.version"), ::testing::ExitedWithCode(101),
              "^lumipen: invalid version \"not.a.version\"");
  // The counterpart: the same path with the compiled-in version ends with 0, so the 101 above
  // comes from the version text. The empty pattern accepts any output.
  EXPECT_EXIT(start_with_version(lumipen::kVersionText), ::testing::ExitedWithCode(0), "");
}

}  // namespace
