#include "document_io.hpp"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "base64.hpp"
#include "test_files.hpp"

namespace lumipen {
namespace {

using namespace testing_files;

std::string b64(const std::vector<std::uint8_t>& bytes) { return base64::encode(bytes); }

class ReadFile : public testing::Test {
 protected:
  TempDir dir;
};

TEST_F(ReadFile, AnswersTheWholeFileAsBase64) {
  auto bytes = random_bytes(3 * 1024 * 1024 + 1, 1);
  for (int i = 0; i < 256; ++i) bytes[i] = static_cast<std::uint8_t>(i);
  write_bytes(dir / "doc.docx", bytes);
  auto text = read_file_b64(dir / "doc.docx");
  ASSERT_TRUE(text) << text.error().message;
  EXPECT_EQ(text.value(), b64(bytes));
}

TEST_F(ReadFile, EmptyFileGivesEmptyText) {
  write_bytes(dir / "empty.docx", {});
  auto text = read_file_b64(dir / "empty.docx");
  ASSERT_TRUE(text) << text.error().message;
  EXPECT_EQ(text.value(), "");
}

TEST_F(ReadFile, RelativePathResolvesAgainstTheCurrentFolder) {
  write_bytes(dir / "rel.docx", {'h', 'i'});
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  auto text = read_file_b64("rel.docx");
  std::filesystem::current_path(previous);
  ASSERT_TRUE(text) << text.error().message;
  EXPECT_EQ(text.value(), "aGk=");
}

TEST_F(ReadFile, FailuresNameThePathAsReceivedAndTheCause) {
  std::filesystem::create_directory(dir / "Folder");
  const std::string missing = dir / "Missing Dir/../NO SUCH.docx";
  const struct {
    std::string path;
    std::string cause;
  } cases[] = {
      {missing, "No such file or directory (os error 2)"},
      {dir / "Folder", "Is a directory (os error 21)"},
      {dir / "Folder/", "Is a directory (os error 21)"},
      {std::string("/tmp/a\0b.docx", 13), "file name contained an unexpected NUL byte"},
      {"", "No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    auto text = read_file_b64(c.path);
    ASSERT_FALSE(text) << c.path;
    EXPECT_EQ(text.error().message, "read " + c.path + ": " + c.cause);
  }
}

class WriteFile : public testing::Test {
 protected:
  TempDir dir;
};

TEST_F(WriteFile, WritesTheDecodedBytesAndLeavesNothingElse) {
  const auto bytes = random_bytes(5 * 1024 * 1024 + 2, 2);
  ASSERT_TRUE(write_file_b64(dir / "new.docx", b64(bytes)));
  EXPECT_EQ(read_bytes(dir / "new.docx"), bytes);

  const auto smaller = random_bytes(1000, 3);
  ASSERT_TRUE(write_file_b64(dir / "new.docx", b64(smaller)));
  EXPECT_EQ(read_bytes(dir / "new.docx"), smaller);
  EXPECT_EQ(listing(dir.path()), std::set<std::string>{"new.docx"});
}

TEST_F(WriteFile, EmptyTextCreatesOrTruncates) {
  ASSERT_TRUE(write_file_b64(dir / "created.docx", ""));
  EXPECT_TRUE(std::filesystem::exists(dir / "created.docx"));
  EXPECT_EQ(std::filesystem::file_size(dir / "created.docx"), 0u);

  write_bytes(dir / "full.docx", random_bytes(4096, 4));
  ASSERT_TRUE(write_file_b64(dir / "full.docx", ""));
  EXPECT_EQ(std::filesystem::file_size(dir / "full.docx"), 0u);
}

TEST_F(WriteFile, DecodeFailureTouchesNoFile) {
  const auto original = random_bytes(777, 5);
  write_bytes(dir / "doc.docx", original);
  const struct {
    std::string b64;
    std::string error;
  } cases[] = {
      {"Zm9vYg=", "decode b64: Invalid padding"},
      {"Zm9vYg", "decode b64: Invalid padding"},
      {"Zm9v\nYmFy", "decode b64: Invalid symbol 10, offset 4."},
      {"Zm9vY", "decode b64: Invalid input length: 5"},
      {"Zh==", "decode b64: Invalid last symbol 104, offset 1."},
  };
  for (const auto& c : cases) {
    for (const std::string& path : {dir / "doc.docx", dir / "absent.docx"}) {
      auto written = write_file_b64(path, c.b64);
      ASSERT_FALSE(written) << c.b64;
      EXPECT_EQ(written.error().message, c.error);
    }
  }
  EXPECT_EQ(read_bytes(dir / "doc.docx"), original);
  EXPECT_EQ(listing(dir.path()), std::set<std::string>{"doc.docx"});
}

TEST_F(WriteFile, FailuresNameThePathAsReceivedAndTheCause) {
  std::filesystem::create_directory(dir / "Folder");
  write_bytes(dir / "Folder/inside.docx", {'x'});
  write_bytes(dir / "plain", {'p'});
  const struct {
    std::string path;
    std::string cause;
  } cases[] = {
      {dir / "No Folder/doc.docx", "No such file or directory (os error 2)"},
      {dir / "Folder", "Is a directory (os error 21)"},
      {dir / "plain/doc.docx", "Not a directory (os error 20)"},
      {std::string("/tmp/a\0b.docx", 13), "file name contained an unexpected NUL byte"},
      {"", "No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    auto written = write_file_b64(c.path, "Zm9v");
    ASSERT_FALSE(written) << c.path;
    EXPECT_EQ(written.error().message, "write " + c.path + ": " + c.cause);
  }
  EXPECT_EQ(listing(dir.path()), (std::set<std::string>{"Folder", "plain"}));
  EXPECT_EQ(listing(dir / "Folder"), std::set<std::string>{"inside.docx"});
  EXPECT_EQ(read_bytes(dir / "Folder/inside.docx"), std::vector<std::uint8_t>{'x'});
}

TEST_F(WriteFile, KeepsPermissionBitsAndOwner) {
  write_bytes(dir / "doc.docx", {'a'});
  ASSERT_EQ(::chmod((dir / "doc.docx").c_str(), 0640), 0);
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown((dir / "doc.docx").c_str(), 65534, 65534), 0);
  }
  ASSERT_TRUE(write_file_b64(dir / "doc.docx", "Zm9v"));
  EXPECT_EQ(read_bytes(dir / "doc.docx"), (std::vector<std::uint8_t>{'f', 'o', 'o'}));
  EXPECT_EQ(mode_of(dir / "doc.docx"), 0640u);
  if (root) {
    struct stat st {};
    ASSERT_EQ(::stat((dir / "doc.docx").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
  }
}

TEST_F(WriteFile, NewFileGetsReadWriteForAllLessTheUmask) {
  for (mode_t mask : {022u, 027u, 0u, 077u}) {
    const mode_t previous = ::umask(mask);
    const std::string path = dir / ("new-" + std::to_string(mask) + ".docx");
    auto written = write_file_b64(path, "Zm9v");
    ::umask(previous);
    ASSERT_TRUE(written) << written.error().message;
    EXPECT_EQ(mode_of(path), 0666u & ~mask) << "umask " << mask;
  }
}

TEST_F(WriteFile, ThroughASymbolicLinkReplacesItsTargetAndKeepsTheLink) {
  std::filesystem::create_directory(dir / "real");
  write_bytes(dir / "real/doc.docx", {'o', 'l', 'd'});
  // A relative link to a relative link.
  std::filesystem::create_symlink("real/doc.docx", dir / "hop");
  std::filesystem::create_symlink("hop", dir / "link.docx");
  // A link whose target does not exist yet.
  std::filesystem::create_symlink(dir / "real/later.docx", dir / "dangling.docx");

  ASSERT_TRUE(write_file_b64(dir / "link.docx", "Zm9v"));
  ASSERT_TRUE(write_file_b64(dir / "dangling.docx", "YmFy"));

  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.docx"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "hop"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "dangling.docx"));
  EXPECT_EQ(read_bytes(dir / "real/doc.docx"), (std::vector<std::uint8_t>{'f', 'o', 'o'}));
  EXPECT_EQ(read_bytes(dir / "real/later.docx"), (std::vector<std::uint8_t>{'b', 'a', 'r'}));
  EXPECT_EQ(listing(dir / "real"), (std::set<std::string>{"doc.docx", "later.docx"}));
}

TEST_F(WriteFile, RelativePathWritesIntoTheCurrentFolder) {
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  auto created = write_file_b64("rel.docx", "aGk=");
  auto replaced = write_file_b64("rel.docx", "Zm9v");
  std::filesystem::current_path(previous);
  ASSERT_TRUE(created) << created.error().message;
  ASSERT_TRUE(replaced) << replaced.error().message;
  EXPECT_EQ(read_bytes(dir / "rel.docx"), (std::vector<std::uint8_t>{'f', 'o', 'o'}));
  EXPECT_EQ(listing(dir.path()), std::set<std::string>{"rel.docx"});
}

TEST_F(WriteFile, SpecialFilesAreWrittenInPlace) {
  ASSERT_TRUE(write_file_b64("/dev/null", "Zm9v"));
  struct stat st {};
  ASSERT_EQ(::stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

// ---- open_url against a fake opener placed first on the search path ----

class OpenUrl : public testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(dir / "bin");
    std::filesystem::create_directory(dir / "calls");
    // Records its arguments and the targets of its standard streams, then waits for the test.
    std::ofstream script(dir / "bin/xdg-open");
    script << "#!/bin/sh\n"
              "log=\"$FAKE_OPENER_DIR/calls/$$\"\n"
              "streams=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2)\n"
              "{ echo \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done\n"
              "  printf '%s\\n' \"$streams\"; } > \"$log.part\"\n"
              "mv \"$log.part\" \"$log\"\n"
              "n=0\n"
              "while [ ! -e \"$FAKE_OPENER_DIR/release\" ] && [ $n -lt 400 ]; do\n"
              "  sleep 0.05; n=$((n+1)); done\n";
    script.close();
    ASSERT_EQ(::chmod((dir / "bin/xdg-open").c_str(), 0755), 0);
    const char* path = std::getenv("PATH");
    saved_path_ = path ? path : "";
    ::setenv("PATH", (dir / "bin:" + saved_path_).c_str(), 1);
    ::setenv("FAKE_OPENER_DIR", dir.path().c_str(), 1);
  }
  void TearDown() override {
    write_bytes(dir / "release", {});
    wait_for_no_children();
    ::setenv("PATH", saved_path_.c_str(), 1);
  }

  // The calls recorded so far, each its lines.
  std::vector<std::vector<std::string>> calls() {
    std::vector<std::vector<std::string>> recorded;
    for (const auto& name : listing(dir / "calls")) {
      if (name.ends_with(".part")) continue;
      std::ifstream in(dir / ("calls/" + name));
      std::vector<std::string> lines;
      for (std::string line; std::getline(in, line);) lines.push_back(line);
      recorded.push_back(lines);
    }
    return recorded;
  }

  std::vector<std::vector<std::string>> wait_for_calls(std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      auto recorded = calls();
      if (recorded.size() >= count) return recorded;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return calls();
  }

  // Processes whose parent is this one, zombies included.
  static std::vector<pid_t> children() {
    std::vector<pid_t> found;
    const std::string me = std::to_string(::getpid());
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      const std::string name = entry.path().filename();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::ifstream status(entry.path() / "status");
      for (std::string line; std::getline(status, line);) {
        if (line.starts_with("PPid:")) {
          std::istringstream fields(line.substr(5));
          std::string ppid;
          fields >> ppid;
          if (ppid == me) found.push_back(std::stoi(name));
          break;
        }
      }
    }
    return found;
  }

  static bool wait_for_no_children() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      if (children().empty()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  static std::string self_fd(int fd) {
    return std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd)).string();
  }

  TempDir dir;
  std::string saved_path_;
};

TEST_F(OpenUrl, AcceptsHttpAndHttpsInAnyCaseAndPassesTheUrlUnchanged) {
  const std::vector<std::string> accepted = {
      "HTTPS://Example.COM/Path?q=A B",
      "http://",
      "HtTp://x",
      "https://",
      "http://example.com/$(touch pwned);`touch pwned2` 'quoted' \"double\" | & > x",
  };
  for (const auto& url : accepted) {
    auto opened = open_url(url);
    EXPECT_TRUE(opened) << url << ": " << (opened ? "" : opened.error().message);
  }
  // The opener is still running (it waits for the release file): nothing waited for it.
  const auto recorded = wait_for_calls(accepted.size());
  ASSERT_EQ(recorded.size(), accepted.size());
  std::multiset<std::string> received;
  for (const auto& lines : recorded) {
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "1");  // exactly one argument
    received.insert(lines[1]);
    EXPECT_EQ(lines[2], self_fd(0));
    EXPECT_EQ(lines[3], self_fd(1));
    EXPECT_EQ(lines[4], self_fd(2));
  }
  EXPECT_EQ(received, std::multiset<std::string>(accepted.begin(), accepted.end()));
  EXPECT_FALSE(std::filesystem::exists("pwned"));
  EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));

  // Once the openers end they are reaped: no zombie is left behind.
  write_bytes(dir / "release", {});
  EXPECT_TRUE(wait_for_no_children()) << children().size() << " children left";
}

TEST_F(OpenUrl, RefusesEverythingElseWithoutStartingAProcess) {
  const std::vector<std::string> refused = {
      "mailto:someone@example.com",
      "file:///etc/passwd",
      "abcdefg",
      "http:/",
      "https:/",
      "httpx://a",
      "ftp://example.com",
      " http://x",
      "",
      "h",
      std::string("mailto:\0", 8),
  };
  for (const auto& url : refused) {
    auto opened = open_url(url);
    ASSERT_FALSE(opened) << url;
    EXPECT_EQ(opened.error().message, "refusing non-http(s) url: " + url);
  }
  // A call after them is the only one the opener saw.
  ASSERT_TRUE(open_url("http://sentinel"));
  const auto recorded = wait_for_calls(1);
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0].at(1), "http://sentinel");
}

TEST_F(OpenUrl, ReportsAnOpenerThatCannotBeStarted) {
  std::filesystem::create_directory(dir / "empty");
  ::setenv("PATH", (dir / "empty").c_str(), 1);
  auto opened = open_url("https://example.com");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().message,
            "open https://example.com: No such file or directory (os error 2)");

  const std::string with_nul("http://a\0b", 10);
  opened = open_url(with_nul);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().message, "open " + with_nul + ": nul byte found in provided data");
}

}  // namespace
}  // namespace lumipen
