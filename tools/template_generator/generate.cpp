// build-templates <folder>: writes the four template packages into <folder>, creating it if
// needed. Each package is written to a temporary file first and then renamed into place, so an
// interrupted run never leaves a truncated package behind.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "package.hpp"

namespace {

namespace fs = std::filesystem;

// The moment stamped on every entry of every package.
constexpr int kYear = 2026, kMonth = 5, kDay = 25, kHour = 13, kMinute = 17, kSecond = 40;

webshell::Result<void> write_file(const fs::path& path, const std::string& bytes) {
  fs::path temporary = path;
  temporary += ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
      std::error_code ignored;
      fs::remove(temporary, ignored);
      return webshell::make_error("cannot write " + temporary.string());
    }
  }
  std::error_code ec;
  fs::rename(temporary, path, ec);
  if (ec) {
    fs::remove(temporary, ec);
    return webshell::make_error("cannot rename to " + path.string() + ": " + ec.message());
  }
  return {};
}

webshell::Result<void> generate(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return webshell::make_error("cannot create " + folder.string() + ": " + ec.message());
  auto stamp = templates::make_dos_timestamp(kYear, kMonth, kDay, kHour, kMinute, kSecond);
  if (!stamp) return stamp.error();
  for (const auto& t : templates::all_templates()) {
    auto package = templates::build_package(t, stamp.value());
    if (!package) return webshell::make_error(t.file + ": " + package.error().message);
    if (auto written = write_file(folder / t.file, package.value()); !written) return written;
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output folder>\n", argc > 0 ? argv[0] : "build-templates");
    return 2;
  }
  if (auto done = generate(argv[1]); !done) {
    std::fprintf(stderr, "build-templates: %s\n", done.error().message.c_str());
    return 1;
  }
  return 0;
}
