/*
 * Exercises document reading, document saving and URL opening against the real file system and
 * real child processes. The file tests work in a temporary folder, compare exact error texts, and
 * often list the folder afterwards so that a leftover temporary file would fail them. The save
 * tests look at what survives a replacement: owner, mode, attributes, links. The URL tests put a
 * script named xdg-open first on PATH; it records how it was called and keeps running until a
 * release file appears, which lets a test observe it alive and then check that it was reaped.
 * Current folder, umask and PATH belong to the whole process, so whatever changes them puts them
 * back.
 */
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "base64.hpp"
#include "file_access.hpp"
#include "file_read.hpp"
#include "safe_save.hpp"
#include "test_files.hpp"
#include "url_opener.hpp"

namespace lumipen {
namespace {

using namespace testing_files;

// Expected texts come from the project's own encoder, so the fixed literals in other tests, such
// as "aGk=" for "hi", are what pin the encoding itself.
std::string b64(const std::vector<std::uint8_t>& bytes) { return base64::encode(bytes); }

class ReadFile : public testing::Test {
 protected:
  TempDir dir;
};

TEST_F(ReadFile, AnswersTheWholeFileAsBase64) {
  // 3 MiB plus 1 byte is not a multiple of 3, so the text must end in a group of one byte and two
  // padding signs. An encoder that padded between chunks would differ from the expected text.
  auto bytes = random_bytes(3 * 1024 * 1024 + 1, 1);
  // Random data need not contain every byte value, so the first 256 bytes are set to 0 through
  // 255.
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
  // Restored before the assertion, because a failing ASSERT returns from the test at once and
  // would leave later tests in this folder.
  std::filesystem::current_path(previous);
  ASSERT_TRUE(text) << text.error().message;
  EXPECT_EQ(text.value(), "aGk=");
}

TEST_F(ReadFile, FailuresNameThePathAsReceivedAndTheCause) {
  std::filesystem::create_directory(dir / "Folder");
  // The odd spelling, with a parent step and a space, must come back unchanged in the message; a
  // normalised path would not match.
  const std::string missing = dir / "Missing Dir/../NO SUCH.docx";
  // The explicit length 13 keeps the NUL inside the string, where a plain literal would stop at
  // "/tmp/a". The message must carry all 13 bytes too.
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

  // The second document is much shorter than the first, so a save that overwrote without cutting
  // the file would leave an old tail behind.
  const auto smaller = random_bytes(1000, 3);
  ASSERT_TRUE(write_file_b64(dir / "new.docx", b64(smaller)));
  EXPECT_EQ(read_bytes(dir / "new.docx"), smaller);
  EXPECT_EQ(listing(dir.path()), std::set<std::string>{"new.docx"});
}

// Empty text is a valid document of zero bytes, not an error: it makes a new file or empties an
// existing one.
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
  // Each text breaks one decoding rule. Two final characters need two padding signs, a newline is
  // reported as symbol 10, and 5 characters leave a lone one that cannot hold a byte. In "Zh=="
  // the letter h stands for 33, binary 100001, and its low four bits belong to no byte and so must
  // be zero.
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
    // Both an existing and an absent target are tried: the first must keep its bytes, the second
    // must not be created.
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
  // The path "plain/doc.docx" uses a regular file as a folder, which gives a different cause from
  // a folder that does not exist.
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
  // The folder named as a target must survive with its content, and no temporary file may remain
  // in either place.
  EXPECT_EQ(listing(dir.path()), (std::set<std::string>{"Folder", "plain"}));
  EXPECT_EQ(listing(dir / "Folder"), std::set<std::string>{"inside.docx"});
  EXPECT_EQ(read_bytes(dir / "Folder/inside.docx"), std::vector<std::uint8_t>{'x'});
}

TEST_F(WriteFile, KeepsPermissionBitsAndOwner) {
  write_bytes(dir / "doc.docx", {'a'});
  ASSERT_EQ(::chmod((dir / "doc.docx").c_str(), 0640), 0);
  // Changing the owner to another user needs root, so that half of the test runs only then; the
  // mode is checked for everyone.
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

// An access ACL as the kernel stores it: owner rw, user 1234 r, group r, mask r, others none.
std::string access_acl() {
  std::string acl;
  // Appends the lowest byte first, whatever the byte order of the machine: 1234 is 0x04D2, so four
  // bytes of it come out as D2 04 00 00.
  auto add = [&acl](std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) acl.push_back(static_cast<char>(value >> (8 * i)));
  };
  add(2, 4);  // version
  // Each row is a tag, its permissions and an id, written as 2, 2 and 4 bytes. Only the named user
  // has a real id; the others hold the all-ones value for none. With the 4 byte version the result
  // is 4 + 5 * 8 = 44 bytes.
  const std::uint32_t entries[][3] = {{0x01, 6, 0xFFFFFFFF},
                                      {0x02, 4, 1234},
                                      {0x04, 4, 0xFFFFFFFF},
                                      {0x10, 4, 0xFFFFFFFF},
                                      {0x20, 0, 0xFFFFFFFF}};
  for (const auto& e : entries) {
    add(e[0], 2);
    add(e[1], 2);
    add(e[2], 4);
  }
  return acl;
}

// Empty when the attribute is missing or cannot be read, which includes a value longer than the
// 256 byte buffer. The length comes from the call, since a value such as an ACL contains NUL
// bytes.
std::optional<std::string> xattr_of(const std::string& path, const char* name) {
  char value[256];
  const ssize_t n = ::getxattr(path.c_str(), name, value, sizeof value);
  if (n < 0) return std::nullopt;
  return std::string(value, static_cast<std::size_t>(n));
}

// The replaced file is what the old one was: owner and group (root only can give them away),
// permission bits, extended attributes and its ACL.
TEST_F(WriteFile, KeepsOwnerGroupModeAttributesAndAcl) {
  const std::string path = dir / "doc.docx";
  write_bytes(path, {'a'});
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
  }
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  // User attributes depend on the file system, so without them the test is skipped instead of
  // failing.
  if (::setxattr(path.c_str(), "user.lumipen.note", "kept", 4, 0) != 0) {
    GTEST_SKIP() << "no user attributes on this file system";
  }
  const std::string acl = access_acl();
  // ACL support is optional as well, but only its own check hangs on it: the outcome is remembered
  // and the rest of the test goes on.
  const bool acls =
      ::setxattr(path.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) == 0;
  // Taken after the ACL is set, because setting an access ACL can also change the mode bits that
  // are compared later.
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);

  auto written = write_file_b64(path, "Zm9v");
  ASSERT_TRUE(written) << written.error().message;

  struct stat after {};
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  // A different inode shows that the save went through a new file, so every property checked below
  // had to be carried over and did not merely stay in place.
  EXPECT_NE(after.st_ino, before.st_ino) << "replaced by a new file";
  EXPECT_EQ(read_bytes(path), (std::vector<std::uint8_t>{'f', 'o', 'o'}));
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_gid, before.st_gid);
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(xattr_of(path, "user.lumipen.note"), "kept");
  if (acls) {
    EXPECT_EQ(xattr_of(path, "system.posix_acl_access"), acl);
  }
  EXPECT_EQ(listing(dir.path()), std::set<std::string>{"doc.docx"});
}

// A file with several names is written in place: every name sees the new contents.
TEST_F(WriteFile, HardLinkedFileKeepsItsLinks) {
  const std::string path = dir / "doc.docx";
  write_bytes(path, random_bytes(10000, 5));
  // With a second name on the same inode, a save that put a new file at doc.docx would leave
  // second.docx showing the old bytes.
  ASSERT_EQ(::link(path.c_str(), (dir / "second.docx").c_str()), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0604), 0);
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  // Shorter than the 10000 bytes already there, so writing in place must also cut the file to
  // 3000.
  const auto replacement = random_bytes(3000, 6);

  auto written = write_file_b64(path, b64(replacement));
  ASSERT_TRUE(written) << written.error().message;

  struct stat after {};
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  // The same inode and a link count of 2 show that the two names still share one file.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_nlink, 2u);
  EXPECT_EQ(read_bytes(path), replacement);
  EXPECT_EQ(read_bytes(dir / "second.docx"), replacement);
  EXPECT_EQ(mode_of(path), 0604u);
  EXPECT_EQ(listing(dir.path()), (std::set<std::string>{"doc.docx", "second.docx"}));
}

TEST_F(WriteFile, NewFileGetsReadWriteForAllLessTheUmask) {
  // The mask is taken out of 0666, so 027 gives 0640 and 077 gives 0600. A mask of 0 would expose
  // a mode narrower than 0666 left on the new file.
  for (mode_t mask : {022u, 027u, 0u, 077u}) {
    const mode_t previous = ::umask(mask);
    // The number is printed in decimal, so mask 022 yields new-18.docx; it only has to differ
    // between rounds, so that each save creates a file.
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
  // A relative target is resolved from the folder that holds the link, not from the current
  // folder, so the save has to follow link.docx to hop and on to real/doc.docx.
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
  // An exact listing of the target's folder also catches a temporary file left beside the real
  // document.
  EXPECT_EQ(listing(dir / "real"), (std::set<std::string>{"doc.docx", "later.docx"}));
}

TEST_F(WriteFile, RelativePathWritesIntoTheCurrentFolder) {
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  // The first save creates the file and the second replaces it, so both paths meet a name that has
  // no folder part.
  auto created = write_file_b64("rel.docx", "aGk=");
  auto replaced = write_file_b64("rel.docx", "Zm9v");
  std::filesystem::current_path(previous);
  ASSERT_TRUE(created) << created.error().message;
  ASSERT_TRUE(replaced) << replaced.error().message;
  EXPECT_EQ(read_bytes(dir / "rel.docx"), (std::vector<std::uint8_t>{'f', 'o', 'o'}));
  EXPECT_EQ(listing(dir.path()), std::set<std::string>{"rel.docx"});
}

// Anything but a regular file is refused at once, by reads and saves alike: nothing blocks on
// a FIFO without a writer, nothing is read from an endless device, no device is written.
TEST(SpecialFiles, AreRefusedAtOnceAndLeftAsTheyAre) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "fifo.docx").c_str(), 0644), 0);
  // Binding the socket is what creates its file; no listen call is needed for the path to have the
  // socket type.
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socket_path = dir / "socket.docx";
  // The address holds a short fixed array, so the length is checked before strcpy; strictly less
  // leaves room for the closing NUL.
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socket_path.c_str());
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  std::filesystem::create_directory(dir / "Folder.docx");
  std::filesystem::create_symlink(dir / "fifo.docx", dir / "link to fifo.docx");

  const std::string unsupported = "Operation not supported (os error 95)";
  // The type column is compared after the save, to catch one that swapped a regular file in for
  // the special one. The cause is the same for reading and writing.
  const struct {
    std::string path;
    std::string cause;
    mode_t type;
  } cases[] = {
      {dir / "fifo.docx", unsupported, S_IFIFO},
      {dir / "link to fifo.docx", unsupported, S_IFIFO},
      {socket_path, unsupported, S_IFSOCK},
      {"/dev/zero", unsupported, S_IFCHR},
      {"/dev/null", unsupported, S_IFCHR},
      {dir / "Folder.docx", "Is a directory (os error 21)", S_IFDIR},
  };
  for (const auto& c : cases) {
    auto text = read_file_b64(c.path);
    ASSERT_FALSE(text) << c.path;
    EXPECT_EQ(text.error().message, "read " + c.path + ": " + c.cause);
    auto written = write_file_b64(c.path, "Zm9v");
    ASSERT_FALSE(written) << c.path;
    EXPECT_EQ(written.error().message, "write " + c.path + ": " + c.cause);
    struct stat st {};
    // This stat follows links, so the row with the link to the FIFO expects the type of the FIFO.
    ASSERT_EQ(::stat(c.path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & S_IFMT, c.type) << c.path;
  }
  ::close(listener);
  EXPECT_EQ(listing(dir.path()), (std::set<std::string>{"fifo.docx", "socket.docx", "Folder.docx",
                                                        "link to fifo.docx"}));
  EXPECT_TRUE(listing(dir / "Folder.docx").empty());
}

// Past the size cap a read is refused before anything is read (a sparse file: no disk used),
// and a save before anything is written.
TEST(SizeCap, RefusesLargerDocuments) {
  TempDir dir;
  const std::string huge = dir / "huge.docx";
  {
    // Growing the file with ftruncate sets its size without writing data. One byte over
    // kMaxDocumentBytes is the smallest size that must be refused.
    const int fd = ::open(huge.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(kMaxDocumentBytes) + 1), 0);
    ::close(fd);
  }
  auto text = read_file_b64(huge);
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().message, "read " + huge + ": File too large (os error 27)");

  // Address space only: save_file looks at the size before it touches a byte.
  const std::size_t size = kMaxDocumentBytes + 1;
  // The pages are readable but never filled, and no swap is reserved for them, so the span has a
  // real address and an oversized length at almost no cost.
  void* reserved =
      ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(reserved, MAP_FAILED);
  auto saved = save_file(dir / "new.docx", {static_cast<const std::uint8_t*>(reserved), size});
  ::munmap(reserved, size);
  ASSERT_FALSE(saved);
  // save_file reports the bare cause; the "write" and path prefix seen in the other tests is not
  // part of its own message.
  EXPECT_EQ(saved.error().message, "File too large (os error 27)");
  EXPECT_EQ(listing(dir.path()), std::set<std::string>{"huge.docx"});
}

// ---- open_url against a fake opener placed first on the search path ----

class OpenUrl : public testing::Test {
 protected:
  // Must run before any open_url call, since the opener is found through the PATH set here.
  void SetUp() override {
    std::filesystem::create_directory(dir / "bin");
    std::filesystem::create_directory(dir / "calls");
    // Records its arguments and the targets of its standard streams, then waits for the test.
    std::ofstream script(dir / "bin/xdg-open");
    // One file per call, named by the shell's process id: the argument count, each argument on a
    // line, then three stream targets. It is written as .part and renamed once complete, so a
    // reader never takes a half-written record. The wait ends after 400 rounds of 0.05 seconds,
    // about 20 seconds, even if no release file appears.
    script << "#!/bin/sh\n"
              "log=\"$FAKE_OPENER_DIR/calls/$$\"\n"
              "streams=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2)\n"
              "{ echo \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done\n"
              "  printf '%s\\n' \"$streams\"; } > \"$log.part\"\n"
              "mv \"$log.part\" \"$log\"\n"
              "n=0\n"
              "while [ ! -e \"$FAKE_OPENER_DIR/release\" ] && [ $n -lt 400 ]; do\n"
              "  sleep 0.05; n=$((n+1)); done\n";
    // Closed before any use: the text must be flushed, and Linux refuses to execute a file that is
    // still open for writing.
    script.close();
    ASSERT_EQ(::chmod((dir / "bin/xdg-open").c_str(), 0755), 0);
    const char* path = std::getenv("PATH");
    // Copied into a string because the setenv below may invalidate the pointer from getenv. An
    // unset PATH is kept as empty text.
    saved_path_ = path ? path : "";
    ::setenv("PATH", (dir / "bin:" + saved_path_).c_str(), 1);
    ::setenv("FAKE_OPENER_DIR", dir.path().c_str(), 1);
  }
  void TearDown() override {
    // The release file has to come before the wait, or the wait would last until the scripts give
    // up by themselves. The folder is still there at this point, since members are destroyed after
    // TearDown.
    write_bytes(dir / "release", {});
    wait_for_no_children();
    ::setenv("PATH", saved_path_.c_str(), 1);
  }

  // The calls recorded so far, each its lines.
  std::vector<std::vector<std::string>> calls() {
    std::vector<std::vector<std::string>> recorded;
    // Names come in sorted text order of the process ids, not in the order of the calls, so tests
    // must not rely on positions when there are several.
    for (const auto& name : listing(dir / "calls")) {
      if (name.ends_with(".part")) continue;
      std::ifstream in(dir / ("calls/" + name));
      std::vector<std::string> lines;
      for (std::string line; std::getline(in, line);) lines.push_back(line);
      recorded.push_back(lines);
    }
    return recorded;
  }

  // Polls every 10 ms and returns as soon as at least count records exist. After 20 seconds it
  // returns whatever there is, so callers must check the size themselves.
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
      // Only the all-digit entries of /proc are processes.
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      // A process may end between the listing and this open; the stream then yields no lines and
      // the entry is passed over.
      std::ifstream status(entry.path() / "status");
      for (std::string line; std::getline(status, line);) {
        if (line.starts_with("PPid:")) {
          // The text after "PPid:" starts with a tab, which the extraction skips, leaving the
          // digits to compare with our own id.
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

  // Only watches and reaps nothing itself. A child that ended without being waited for stays a
  // zombie, is still counted, and makes this return false after 20 seconds.
  static bool wait_for_no_children() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      if (children().empty()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  // Reads the same kind of link that the script reads for its own streams, so equal text means the
  // opener inherited the stream.
  static std::string self_fd(int fd) {
    return std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd)).string();
  }

  TempDir dir;
  std::string saved_path_;
};

TEST_F(OpenUrl, AcceptsHttpAndHttpsInAnyCaseAndPassesTheUrlUnchanged) {
  // Besides mixed case and bare schemes, the list holds spaces, quotes and shell operators: if a
  // shell ever interpreted the URL, it would arrive changed or split.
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
    // With one argument a record has 5 lines: the count, the URL and the three streams.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "1");  // exactly one argument
    received.insert(lines[1]);
    EXPECT_EQ(lines[2], self_fd(0));
    EXPECT_EQ(lines[3], self_fd(1));
    EXPECT_EQ(lines[4], self_fd(2));
  }
  // Compared as multisets because the openers run side by side and their records have no fixed
  // order.
  EXPECT_EQ(received, std::multiset<std::string>(accepted.begin(), accepted.end()));
  // Had the embedded touch command run, its file would most likely be in the current folder, which
  // the child inherits; the temporary folder is checked too.
  EXPECT_FALSE(std::filesystem::exists("pwned"));
  EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));

  // Once the openers end they are reaped: no zombie is left behind.
  write_bytes(dir / "release", {});
  EXPECT_TRUE(wait_for_no_children()) << children().size() << " children left";
}

TEST_F(OpenUrl, RefusesEverythingElseWithoutStartingAProcess) {
  // The near misses matter most: one slash instead of two, a longer scheme that begins with http,
  // a leading space, and texts shorter than any prefix. The last entry has an explicit length of 8
  // so that its NUL is kept and must reappear in the message.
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
  // PATH becomes this empty folder alone, so no xdg-open can be found, not even one installed on
  // the machine. TearDown restores the saved value.
  std::filesystem::create_directory(dir / "empty");
  ::setenv("PATH", (dir / "empty").c_str(), 1);
  auto opened = open_url("https://example.com");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().message,
            "open https://example.com: No such file or directory (os error 2)");

  // The URL has a valid prefix, so it passes the scheme check and fails later with a different
  // message. PATH still points to the empty folder, yet the NUL is the reported cause, not the
  // missing program.
  const std::string with_nul("http://a\0b", 10);
  opened = open_url(with_nul);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().message, "open " + with_nul + ": nul byte found in provided data");
}

}  // namespace
}  // namespace lumipen
