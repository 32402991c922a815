// The embedded asset tables: every file round-trips, key forms, unknown paths, damaged
// streams, MIME types.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "page_assets.hpp"
#include "test_empty_assets.hpp"
#include "test_fixture_assets.hpp"
#include "test_many_assets.hpp"
#include "webshell/assets.hpp"

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

namespace {

Bytes read_file(const fs::path& path) {
  // Binary mode keeps line ends as they are on disk, which the byte for byte comparisons need.
  std::ifstream in(path, std::ios::binary);
  // ASSERT cannot be used in a function that returns a value. An unreadable file therefore records
  // a failure here and goes on as empty bytes.
  EXPECT_TRUE(in) << path;
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Every file of `dir`, by its path relative to `dir` with "/" separators.
std::vector<std::string> files_under(const fs::path& dir) {
  std::vector<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file())
      files.push_back(entry.path().lexically_relative(dir).generic_string());
  }
  // The directory iterator promises no order; sorting makes the traces of a failing run come in a
  // stable one.
  std::sort(files.begin(), files.end());
  return files;
}

// The table holds exactly the folder's files, each served byte for byte under its key, and
// its index finds every entry where it is stored.
void expect_table_matches_folder(const webshell::AssetTable& table, const fs::path& dir) {
  const std::vector<std::string> files = files_under(dir);
  // The equal count and the key check below together rule out extra entries: with as many entries
  // as files and every file's key in the set, none is left over or doubled. A failed ASSERT leaves
  // only this helper, not the calling test.
  ASSERT_EQ(table.entries.size(), files.size());

  std::set<std::string> keys;
  for (const webshell::EmbeddedAsset& entry : table.entries) {
    keys.insert(std::string(entry.key));
    // Compares addresses, not contents: lookup must return the entry stored in the table itself.
    // If two entries shared a key, one of them would fail here.
    EXPECT_EQ(table.lookup(entry.key), &entry) << entry.key;
  }
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    EXPECT_TRUE(keys.contains("/" + file));
    const Bytes expected = read_file(dir / file);
    // The path goes in without the leading slash that the stored key has, so load_asset must also
    // bring it into key form.
    const auto served = webshell::load_asset(table, file);
    ASSERT_TRUE(served.has_value());
    EXPECT_TRUE(*served == expected)
        << "bytes differ (" << served->size() << " served, " << expected.size() << " on disk)";
    EXPECT_EQ(table.lookup("/" + file)->unpacked_size, expected.size());
  }
}

TEST(AssetTable, EveryFileOfThePageRoundTrips) {
  expect_table_matches_folder(page_assets(), LUMIPEN_PAGE_DIR);
}

TEST(AssetTable, PageHasTheFilesItsWindowsLoad) {
  for (const char* path :
       {"index.html", "about.html", "styles/style.css", "js/app.js", "vendor/superdoc.min.js",
        "vendor/superdoc.css", "vendor/vue.global.prod.js", "templates/letter.docx"}) {
    // Checks only that the key exists; the bytes are compared in the round trip of the whole
    // folder. asset_key() supplies the leading slash that lookup() expects.
    EXPECT_NE(page_assets().lookup(webshell::asset_key(path)), nullptr) << path;
  }
}

TEST(AssetTable, FixtureFolderRoundTrips) {
  // Includes an empty file, binary bytes, nested folders and a non-ASCII name with a space.
  expect_table_matches_folder(test_fixture_assets(), ASSET_TEST_FIXTURE_DIR);
  // An empty file must give an optional that holds zero bytes. A nullopt, the answer for an
  // unknown path, would compare unequal to Bytes{}.
  EXPECT_EQ(webshell::load_asset(test_fixture_assets(), "empty.txt"), Bytes{});
  // The escapes are the UTF-8 bytes of the accented letters. A hex escape runs on as long as hex
  // digits follow; here "j" and the space end them.
  EXPECT_TRUE(webshell::load_asset(test_fixture_assets(), "with space/d\xc3\xa9j\xc3\xa0 vu.json"));
}

TEST(AssetTable, LargeTableFindsEveryKeyAndNothingElse) {
  const webshell::AssetTable& table = test_many_assets();
  ASSERT_EQ(table.entries.size(), static_cast<std::size_t>(ASSET_TEST_MANY_COUNT));
  for (int i = 0; i < ASSET_TEST_MANY_COUNT; ++i) {
    // The folder follows from the number: i = 9 gives "d2/file-9.txt" with the text "file 9" and a
    // line feed. The first refused path below is then "d3/file-9.txt", since (i + 1) % 7 never
    // equals i % 7. These names must agree with the ones the table was generated from.
    const std::string path = "d" + std::to_string(i % 7) + "/file-" + std::to_string(i) + ".txt";
    const auto served = webshell::load_asset(table, path);
    ASSERT_TRUE(served.has_value()) << path;
    const std::string text = "file " + std::to_string(i) + "\n";
    EXPECT_EQ(std::string(served->begin(), served->end()), text);
    // Same name in the wrong folder, and a number past the end: not keys.
    EXPECT_FALSE(webshell::load_asset(
        table, "d" + std::to_string((i + 1) % 7) + "/file-" + std::to_string(i) + ".txt"));
    EXPECT_FALSE(webshell::load_asset(
        table, "d0/file-" + std::to_string(ASSET_TEST_MANY_COUNT + i) + ".txt"));
  }
}

TEST(AssetTable, EmptyFolderGivesAnEmptyTable) {
  EXPECT_TRUE(test_empty_assets().entries.empty());
  // With no entries at all, lookup must still be callable and answer null.
  EXPECT_EQ(test_empty_assets().lookup("/index.html"), nullptr);
  EXPECT_FALSE(webshell::load_asset(test_empty_assets(), "index.html"));
}

// Leading "./" and "/" are dropped, repeatedly if need be, and one "/" is put in front:
// "././js/app.js" and "//js/app.js" both become "/js/app.js".
TEST(AssetKey, EveryRequestFormMeetsTheKey) {
  const struct {
    const char* request;
    const char* key;
  } cases[] = {
      {"index.html", "/index.html"},
      {"/index.html", "/index.html"},
      {"./index.html", "/index.html"},
      {"./styles/style.css", "/styles/style.css"},
      {"styles/style.css", "/styles/style.css"},
      {"/js/app.js", "/js/app.js"},
      {"templates/resume.docx", "/templates/resume.docx"},
      {"//js/app.js", "/js/app.js"},
      {"././js/app.js", "/js/app.js"},
      {"", "/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    EXPECT_EQ(webshell::asset_key(c.request), c.key);
    // The empty request becomes "/", which names no file, so only its key is checked. The
    // std::string makes this a comparison of text instead of pointers.
    if (c.key != std::string("/")) {
      const auto served = webshell::load_asset(test_fixture_assets(), c.request);
      ASSERT_TRUE(served.has_value());
      EXPECT_TRUE(*served == read_file(std::string(ASSET_TEST_FIXTURE_DIR) + c.key));
    }
  }
}

// Matching is exact: letter case counts, ".." is not resolved even where the result would exist, a
// query is not cut off, and neither a folder nor a name without its extension stands for a file.
TEST(AssetTable, UnknownPathsAreNotFound) {
  for (const char* path :
       {"missing.html", "index.htm", "index.html/", "INDEX.HTML", "", "/", "styles", "styles/",
        "../index.html", "js/../index.html", "index.html?x=1", "js/app"}) {
    EXPECT_FALSE(webshell::load_asset(test_fixture_assets(), path)) << path;
  }
  // The explicit length of 11 keeps the NUL after the ten characters of "index.html" in the view.
  // A lookup that stopped at the NUL would wrongly find the page.
  EXPECT_FALSE(webshell::load_asset(test_fixture_assets(), std::string_view("index.html\0", 11)));
  EXPECT_FALSE(webshell::load_asset(page_assets(), "templates/missing.docx"));
  EXPECT_FALSE(webshell::load_asset(webshell::AssetTable{}, "index.html"));
}

TEST(AssetTable, DamagedOrMisrecordedStreamIsNotServed) {
  const webshell::EmbeddedAsset* good = test_fixture_assets().lookup("/index.html");
  ASSERT_NE(good, nullptr);
  // Static storage lets the lambda below use the vector without a capture. The table refers to
  // these entries, so the vector must stay unchanged while the table is in use.
  static std::vector<webshell::EmbeddedAsset> variants;
  // The first three come from one good entry with a single thing altered: half the stream, or a
  // recorded size one byte off either way. The last has no stream at all and is refused although
  // its recorded size is 0, whereas the fixture's empty.txt is served.
  variants = {
      {"/truncated", good->compressed.first(good->compressed.size() / 2), good->unpacked_size},
      {"/shorter", good->compressed, good->unpacked_size - 1},
      {"/longer", good->compressed, good->unpacked_size + 1},
      {"/empty-stream", {}, 0},
  };
  const webshell::AssetTable table{[](std::string_view key) -> const webshell::EmbeddedAsset* {
                                     for (const auto& v : variants) {
                                       if (v.key == key) return &v;
                                     }
                                     return nullptr;
                                   },
                                   variants};
  for (const auto& v : variants) EXPECT_FALSE(webshell::load_asset(table, v.key)) << v.key;
}

TEST(AssetTable, EachRequestDecompressesAnew) {
  // Two requests give two independent buffers: changing one answer does not change the next.
  auto first = webshell::load_asset(test_fixture_assets(), "index.html");
  // The emptiness check comes first because the next line writes to byte 0.
  ASSERT_TRUE(first && !first->empty());
  (*first)[0] ^= 0xff;
  auto second = webshell::load_asset(test_fixture_assets(), "index.html");
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, read_file(std::string(ASSET_TEST_FIXTURE_DIR) + "/index.html"));
}

TEST(MimeType, ByExtension) {
  // Only the part after the last dot of the last path segment counts, in either letter case. So
  // "/archive.tar.gz" is judged by "gz", and the dot in "/folder.js/file" belongs to a folder. An
  // unknown, empty or absent extension gives the general binary type.
  const struct {
    const char* path;
    const char* type;
  } cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"about.html", "text/html; charset=utf-8"},
      {"/INDEX.HTML", "text/html; charset=utf-8"},
      {"/js/app.js", "text/javascript"},
      {"/vendor/superdoc.min.js", "text/javascript"},
      {"/styles/style.css", "text/css"},
      {"/icon.svg", "image/svg+xml"},
      {"/icon.png", "image/png"},
      {"/data.json", "application/json"},
      {"/templates/resume.docx",
       "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {"/README", "application/octet-stream"},
      {"/archive.tar.gz", "application/octet-stream"},
      {"/file.jsx", "application/octet-stream"},
      {"/folder.js/file", "application/octet-stream"},
      {"/trailing.", "application/octet-stream"},
      {"", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(webshell::mime_type_for(c.path), c.type) << c.path;
}

}  // namespace
