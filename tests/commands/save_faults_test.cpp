// Saving under real faults: the original document must come out byte-identical.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <tuple>

#include "base64.hpp"
#include "file_access.hpp"
#include "safe_save.hpp"
#include "test_files.hpp"

namespace lumipen {
namespace {

using namespace testing_files;

class SaveFaults : public testing::Test {
 protected:
  // Mounts made here live in a private mount namespace and vanish with the process.
  static void SetUpTestSuite() {
    private_mounts_ = ::geteuid() == 0 && ::unshare(CLONE_NEWNS) == 0 &&
                      ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  }

  void TearDown() override {
    for (const auto& path : immutable_) set_immutable(path, false);
    for (auto it = mounts_.rbegin(); it != mounts_.rend(); ++it) ::umount2(it->c_str(), MNT_DETACH);
  }

  // A fresh tmpfs at dir/<name>; empty string when mounting is not possible here.
  std::string mount_tmpfs(const std::string& name, const std::string& options) {
    if (!private_mounts_) return {};
    const std::string where = dir / name;
    std::filesystem::create_directory(where);
    if (::mount("tmpfs", where.c_str(), "tmpfs", 0, options.c_str()) != 0) return {};
    mounts_.push_back(where);
    return where;
  }

  bool set_immutable(const std::string& path, bool on) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
      flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
      done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    if (done && on) immutable_.push_back(path);
    return done;
  }

  // Saves new contents over `path` and expects the refusal with `cause`, the original
  // byte-identical with its permission bits, and nothing else in its folder.
  void expect_refused_and_intact(const std::string& path, std::size_t new_size,
                                 const std::string& cause) {
    const auto before = read_bytes(path);
    const mode_t mode = mode_of(path);
    const std::string folder = std::filesystem::path(path).parent_path();
    const auto entries = listing(folder);
    auto written = write_file_b64(path, base64::encode(random_bytes(new_size, 99)));
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message, "write " + path + ": " + cause);
    EXPECT_EQ(read_bytes(path), before);
    EXPECT_EQ(mode_of(path), mode);
    EXPECT_EQ(listing(folder), entries);
  }

  static inline bool private_mounts_ = false;
  TempDir dir;
  std::vector<std::string> mounts_;
  std::vector<std::string> immutable_;
};

TEST_F(SaveFaults, FullFilesystem) {
  const std::string disk = mount_tmpfs("disk", "size=256k");
  if (disk.empty()) GTEST_SKIP() << "cannot mount a tmpfs here";
  write_bytes(disk + "/doc.docx", random_bytes(100 * 1024, 1));
  expect_refused_and_intact(disk + "/doc.docx", 1024 * 1024,
                            "No space left on device (os error 28)");
}

TEST_F(SaveFaults, FileSizeLimit) {
  write_bytes(dir / "doc.docx", random_bytes(16 * 1024, 2));
  rlimit previous{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
  rlimit limited = previous;
  limited.rlim_cur = 64 * 1024;
  auto* previous_handler = ::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  expect_refused_and_intact(dir / "doc.docx", 1024 * 1024, "File too large (os error 27)");
  ::setrlimit(RLIMIT_FSIZE, &previous);
  ::signal(SIGXFSZ, previous_handler);
}

// With the signal at its default, as the application starts: the save ignores SIGXFSZ itself,
// so the oversized write is an ordinary error and the process lives on (a child, so that the
// disposition and limit are its own).
TEST_F(SaveFaults, FileSizeLimitIsAnErrorNotASignal) {
  const std::string path = dir / "doc.docx";
  write_bytes(path, random_bytes(16 * 1024, 2));
  const auto before = read_bytes(path);
  const std::string text = base64::encode(random_bytes(1024 * 1024, 3));
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipe_fds[0]);
    ::signal(SIGXFSZ, SIG_DFL);
    rlimit limited{64 * 1024, 64 * 1024};
    if (::setrlimit(RLIMIT_FSIZE, &limited) != 0) ::_exit(2);
    auto written = write_file_b64(path, text);
    const std::string answer = written ? "saved" : written.error().message;
    if (::write(pipe_fds[1], answer.data(), answer.size()) < 0) ::_exit(3);
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string answer;
  char buffer[512];
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, n);
  ::close(pipe_fds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the save ended the process, status " << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(answer, "write " + path + ": File too large (os error 27)");
  EXPECT_EQ(read_bytes(path), before);
  EXPECT_EQ(listing(dir.path()), std::set<std::string>{"doc.docx"});
}

TEST_F(SaveFaults, ReadOnlyFilesystem) {
  const std::string disk = mount_tmpfs("ro", "size=1m");
  if (disk.empty()) GTEST_SKIP() << "cannot mount a tmpfs here";
  write_bytes(disk + "/doc.docx", random_bytes(10 * 1024, 3));
  ASSERT_EQ(::mount(nullptr, disk.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
  expect_refused_and_intact(disk + "/doc.docx", 1000, "Read-only file system (os error 30)");
}

TEST_F(SaveFaults, ImmutableFile) {
  write_bytes(dir / "doc.docx", random_bytes(10 * 1024, 4));
  if (!set_immutable(dir / "doc.docx", true)) GTEST_SKIP() << "cannot mark a file immutable here";
  expect_refused_and_intact(dir / "doc.docx", 1000, "Operation not permitted (os error 1)");
}

constexpr uid_t kNobody = 65534;

// Runs write_file_b64 as an unprivileged user when this process is root (in a child), else
// here; answers "saved" or the error text.
std::string save_unprivileged(const std::string& path, const std::string& text) {
  if (::geteuid() != 0) {
    auto written = write_file_b64(path, text);
    return written ? "saved" : written.error().message;
  }
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return "pipe failed";
  const pid_t child = ::fork();
  if (child < 0) return "fork failed";
  if (child == 0) {
    ::close(pipe_fds[0]);
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
      ::_exit(2);
    }
    // A cache folder of the user's own, as a real user has, for a backup that cannot go next
    // to the file.
    char cache[] = "/tmp/lumipen-nobody-cache-XXXXXX";
    if (::mkdtemp(cache) == nullptr || ::setenv("XDG_CACHE_HOME", cache, 1) != 0) ::_exit(4);
    auto written = write_file_b64(path, text);
    std::error_code ignored;
    std::filesystem::remove_all(cache, ignored);
    const std::string answer = written ? "saved" : written.error().message;
    if (::write(pipe_fds[1], answer.data(), answer.size()) < 0) ::_exit(3);
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string answer;
  char buffer[512];
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, n);
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return "child failed with status " + std::to_string(status);
  }
  return answer;
}

// Hands `paths` to the unprivileged user when running as root.
void give_to_unprivileged_user(const TempDir& dir, const std::vector<std::string>& paths) {
  if (::geteuid() != 0) return;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  for (const auto& path : paths) ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);
}

// A read-only file in a folder the user may write: replacing it by a rename would succeed, so
// the refusal must come from the file's own permission.
TEST_F(SaveFaults, ReadOnlyFileInAWritableFolder) {
  const std::string folder = dir / "shared";
  const std::string path = folder + "/doc.docx";
  std::filesystem::create_directory(folder);
  write_bytes(path, random_bytes(10 * 1024, 5));
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  give_to_unprivileged_user(dir, {folder, path});
  const auto before = read_bytes(path);

  EXPECT_EQ(save_unprivileged(path, base64::encode(random_bytes(1000, 6))),
            "write " + path + ": Permission denied (os error 13)");
  EXPECT_EQ(read_bytes(path), before);
  EXPECT_EQ(mode_of(path), 0444u);
  EXPECT_EQ(listing(folder), std::set<std::string>{"doc.docx"});
}

// A file of another owner that the user may write (through its group) cannot be replaced by a
// file of the user's own: it is overwritten in place and keeps owner, group, mode, attributes.
TEST_F(SaveFaults, FileOfAnotherOwnerIsWrittenInPlace) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand the file to another owner";
  const std::string folder = dir / "shared";
  const std::string path = folder + "/doc.docx";
  std::filesystem::create_directory(folder);
  write_bytes(path, random_bytes(10 * 1024, 15));
  give_to_unprivileged_user(dir, {folder});
  ASSERT_EQ(::chown(path.c_str(), 0, kNobody), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0664), 0);
  const bool attributes = ::setxattr(path.c_str(), "user.lumipen.note", "kept", 4, 0) == 0;
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  const auto replacement = random_bytes(7000, 16);

  EXPECT_EQ(save_unprivileged(path, base64::encode(replacement)), "saved");

  struct stat after {};
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_uid, 0u);
  EXPECT_EQ(after.st_gid, kNobody);
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(read_bytes(path), replacement);
  if (attributes) {
    char value[16];
    const ssize_t n = ::getxattr(path.c_str(), "user.lumipen.note", value, sizeof value);
    EXPECT_EQ(std::string(value, n > 0 ? n : 0), "kept");
  }
  EXPECT_EQ(listing(folder), std::set<std::string>{"doc.docx"});
}

// Where no new file can be made in the folder but the file itself is writable, it is written
// in place (same inode): a folder out of inodes (tmpfs), or one the user may not write.
TEST_F(SaveFaults, WritesInPlaceWhenNoNewFileFitsInTheFolder) {
  std::string folder = mount_tmpfs("inodes", "size=1m,nr_inodes=8");
  const bool out_of_inodes = !folder.empty();
  if (!out_of_inodes) {
    folder = dir / "locked";
    std::filesystem::create_directory(folder);
  }
  const std::string path = folder + "/doc.docx";
  write_bytes(path, random_bytes(4096, 7));
  ASSERT_EQ(::chmod(path.c_str(), 0604), 0);
  if (out_of_inodes) {
    for (int i = 0;; ++i) {
      int fd = ::open((folder + "/filler" + std::to_string(i)).c_str(), O_CREAT | O_WRONLY, 0600);
      if (fd < 0) {
        ASSERT_EQ(errno, ENOSPC);
        break;
      }
      ::close(fd);
    }
  } else {
    give_to_unprivileged_user(dir, {folder, path});
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
  }
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  const auto entries = listing(folder);

  const auto replacement = random_bytes(8000, 8);
  const std::string text = base64::encode(replacement);
  if (out_of_inodes) {
    auto written = write_file_b64(path, text);
    ASSERT_TRUE(written) << written.error().message;
  } else {
    EXPECT_EQ(save_unprivileged(path, text), "saved");
    ::chmod(folder.c_str(), 0755);
  }
  struct stat after {};
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(read_bytes(path), replacement);
  EXPECT_EQ(mode_of(path), 0604u);
  EXPECT_EQ(listing(folder), entries);
}

// No inode for a new file and no room for the bytes either: writing in place would truncate
// the file and then fail, so the save is refused.
TEST_F(SaveFaults, FullFilesystemWithoutInodes) {
  const std::string folder = mount_tmpfs("full", "size=64k,nr_inodes=8");
  if (folder.empty()) GTEST_SKIP() << "cannot mount a tmpfs here";
  const std::string path = folder + "/doc.docx";
  write_bytes(path, random_bytes(8 * 1024, 13));
  for (int i = 0;; ++i) {
    int fd = ::open((folder + "/filler" + std::to_string(i)).c_str(), O_CREAT | O_WRONLY, 0600);
    if (fd < 0) break;
    // The first filler takes what space is left.
    if (i == 0) {
      const auto block = random_bytes(4096, 14);
      while (::write(fd, block.data(), block.size()) > 0) {
      }
    }
    ::close(fd);
  }
  expect_refused_and_intact(path, 40 * 1024, "No space left on device (os error 28)");
}

// A file that cannot be renamed over (a bind mount of a single file, as containers use) is
// written in place.
TEST_F(SaveFaults, WritesInPlaceWhenTheTargetCannotBeReplaced) {
  if (!private_mounts_) GTEST_SKIP() << "cannot mount here";
  const std::string path = dir / "mounted.docx";
  write_bytes(path, random_bytes(4096, 9));
  ASSERT_EQ(::mount(path.c_str(), path.c_str(), nullptr, MS_BIND, nullptr), 0);
  mounts_.push_back(path);
  const auto replacement = random_bytes(5000, 10);
  auto written = write_file_b64(path, base64::encode(replacement));
  ASSERT_TRUE(written) << written.error().message;
  EXPECT_EQ(read_bytes(path), replacement);
  EXPECT_EQ(listing(dir.path()), std::set<std::string>{"mounted.docx"});
}

// ---- a save killed with SIGKILL at each step ----

struct KillPoint {
  const char* step;
  std::vector<long> syscalls;
  bool needs_unnamed_temp;    // the step exists only with unnamed temporary files
  bool may_leave_named_temp;  // killed after the temporary file got its name
};

std::vector<long> rename_syscalls() {
  std::vector<long> numbers = {SYS_renameat2};
#ifdef SYS_renameat
  numbers.push_back(SYS_renameat);
#endif
#ifdef SYS_rename
  numbers.push_back(SYS_rename);
#endif
  return numbers;
}

bool folder_takes_unnamed_files(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// Runs write_file_b64 in a traced child and kills it on entry to the first of `syscalls` that
// works on a file in `folder` (or names it). False when the save ended before that point.
// With `only_fd_path`, a write or flush counts only on a descriptor of exactly that path.
bool kill_save_at(const std::string& path, const std::string& text, const std::string& folder,
                  const std::vector<long>& syscalls, const std::string& only_fd_path = {}) {
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    ::raise(SIGSTOP);
    auto written = write_file_b64(path, text);
    ::_exit(written ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFSTOPPED(status)) return false;
  ::ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
  int pass_signal = 0;
  for (;;) {
    if (::ptrace(PTRACE_SYSCALL, child, nullptr, pass_signal) != 0) break;
    pass_signal = 0;
    if (::waitpid(child, &status, 0) != child || WIFEXITED(status) || WIFSIGNALED(status)) {
      return false;
    }
    if (!WIFSTOPPED(status)) continue;
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
      pass_signal = WSTOPSIG(status);
      continue;
    }
    __ptrace_syscall_info info{};
    if (::ptrace(PTRACE_GET_SYSCALL_INFO, child, sizeof info, &info) <= 0) continue;
    if (info.op != PTRACE_SYSCALL_INFO_ENTRY) continue;
    const long nr = static_cast<long>(info.entry.nr);
    if (std::find(syscalls.begin(), syscalls.end(), nr) == syscalls.end()) continue;
    if (nr == SYS_write || nr == SYS_fsync) {
      // Only the temporary file's write or flush counts.
      std::error_code error;
      const auto target = std::filesystem::read_symlink(
          "/proc/" + std::to_string(child) + "/fd/" + std::to_string(info.entry.args[0]), error);
      if (error || !target.string().starts_with(folder + "/")) continue;
      if (!only_fd_path.empty() && target.string() != only_fd_path) continue;
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, &status, 0);
  return false;
}

TEST_F(SaveFaults, KilledMidSave) {
  std::string base = mount_tmpfs("kill", "size=64m");
  if (base.empty()) base = dir.path();
  const bool unnamed = folder_takes_unnamed_files(base);
  const KillPoint points[] = {
      {"write", {SYS_write}, false, false},
      {"fsync", {SYS_fsync}, false, false},
      {"link", {SYS_linkat}, true, false},
      {"rename", rename_syscalls(), false, true},
  };
  const std::string text = base64::encode(random_bytes(8 * 1024 * 1024, 11));
  for (const auto& point : points) {
    SCOPED_TRACE(point.step);
    if (point.needs_unnamed_temp && !unnamed) continue;
    const std::string folder = base + "/" + point.step;
    std::filesystem::create_directory(folder);
    const std::string path = folder + "/doc.docx";
    const auto original = random_bytes(256 * 1024, 12);
    write_bytes(path, original);
    ::chmod(path.c_str(), 0640);

    ASSERT_TRUE(kill_save_at(path, text, folder, point.syscalls)) << "save not stopped";

    EXPECT_EQ(read_bytes(path), original);
    EXPECT_EQ(mode_of(path), 0640u);
    auto entries = listing(folder);
    entries.erase("doc.docx");
    if (!unnamed || point.may_leave_named_temp) {
      EXPECT_LE(entries.size(), 1u);
      for (const auto& name : entries) EXPECT_TRUE(name.starts_with(".lumipen-save-")) << name;
    } else {
      EXPECT_TRUE(entries.empty()) << *entries.begin();
    }
  }
}

// A file with a second name is overwritten in place behind a backup. Killed while its new
// bytes go in or are flushed, or before the backup is removed: the backup next to it holds the
// whole original (synced before the file was touched), and the file is either the original or
// the backup is still there to recover it.
TEST_F(SaveFaults, KilledWhileOverwritingInPlaceLeavesTheBackup) {
  std::string base = mount_tmpfs("inplace", "size=64m");
  if (base.empty()) base = dir.path();
  const struct {
    const char* step;
    std::vector<long> syscalls;
  } points[] = {
      {"write", {SYS_write}},
      {"fsync", {SYS_fsync}},
      {"unlink", {SYS_unlinkat, SYS_unlink}},
  };
  const auto replacement = random_bytes(4 * 1024 * 1024, 21);
  const std::string text = base64::encode(replacement);
  for (const auto& point : points) {
    SCOPED_TRACE(point.step);
    const std::string folder = base + "/" + point.step;
    std::filesystem::create_directory(folder);
    const std::string path = folder + "/doc.docx";
    const auto original = random_bytes(256 * 1024, 22);
    write_bytes(path, original);
    ASSERT_EQ(::link(path.c_str(), (folder + "/other name.docx").c_str()), 0);

    ASSERT_TRUE(kill_save_at(path, text, folder, point.syscalls, path)) << "save not stopped";

    auto entries = listing(folder);
    entries.erase("doc.docx");
    entries.erase("other name.docx");
    ASSERT_EQ(entries.size(), 1u);
    const std::string backup = *entries.begin();
    EXPECT_TRUE(backup.starts_with(".doc.docx.lumipen-backup-")) << backup;
    EXPECT_EQ(read_bytes(folder + "/" + backup), original);
    EXPECT_EQ(mode_of(folder + "/" + backup), 0600u);
    if (std::string(point.step) == "unlink") {
      EXPECT_EQ(read_bytes(path), replacement);
    }
  }
}

// Fills the file system of `folder` until at most `left` bytes are free (one filler file).
void fill_leaving(const std::string& folder, std::size_t left) {
  struct statvfs fs {};
  ASSERT_EQ(::statvfs(folder.c_str(), &fs), 0);
  const std::size_t free_bytes = static_cast<std::size_t>(fs.f_bavail) * fs.f_frsize;
  ASSERT_GT(free_bytes, left);
  const std::string filler = folder + "/filler";
  int fd = ::open(filler.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  std::vector<std::uint8_t> block(free_bytes - left, 0x5a);
  ::write(fd, block.data(), block.size());
  ::close(fd);
}

// Points the user's cache folder (where a backup goes that does not fit next to the file)
// somewhere for the test's length.
class CacheFolder {
 public:
  explicit CacheFolder(const std::string& path) {
    if (const char* old = std::getenv("XDG_CACHE_HOME")) old_ = old;
    ::setenv("XDG_CACHE_HOME", path.c_str(), 1);
  }
  ~CacheFolder() {
    if (old_) {
      ::setenv("XDG_CACHE_HOME", old_->c_str(), 1);
    } else {
      ::unsetenv("XDG_CACHE_HOME");
    }
  }

 private:
  std::optional<std::string> old_;
};

// A file written in place (it has a second name) on a nearly full disk: nothing is written over
// it unless a whole backup is kept first and the new bytes have their room reserved. Either
// refusal leaves the original byte-identical, says why, and leaves no backup behind.
TEST_F(SaveFaults, InPlaceWriteOnAFullDiskLeavesTheOriginalWhole) {
  const struct {
    const char* name;
    std::size_t original;
    std::size_t left;  // free bytes after the filler
    std::size_t replacement;
    const char* cause;
  } cases[] = {
      {"no room for a backup", 200 * 1024, 64 * 1024, 100 * 1024,
       "no backup of the file could be kept before writing over it (No space left on device "
       "(os error 28)); it was left as it was"},
      {"room for the backup, not the new bytes", 100 * 1024, 160 * 1024, 400 * 1024,
       "there is no room for the new contents (No space left on device (os error 28)); the "
       "file was left as it was"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string disk = mount_tmpfs(std::string("nearly-full-") + c.name, "size=1m");
    if (disk.empty()) GTEST_SKIP() << "cannot mount a tmpfs here";
    CacheFolder cache(disk + "/cache");  // the same full disk
    std::filesystem::create_directory(disk + "/cache");
    const std::string path = disk + "/doc.docx";
    const auto original = random_bytes(c.original, 31);
    write_bytes(path, original);
    ASSERT_EQ(::link(path.c_str(), (disk + "/second name.docx").c_str()), 0);
    fill_leaving(disk, c.left);
    const auto entries = listing(disk);

    auto written = write_file_bytes(path, random_bytes(c.replacement, 32));
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message, "write " + path + ": " + c.cause);
    EXPECT_EQ(read_bytes(path), original);
    EXPECT_EQ(listing(disk), entries);
  }
}

// A journal that records what the save tells it, as the recovery folder does.
class RecordingJournal : public BackupJournal {
 public:
  webshell::Result<std::string> backup_kept(const std::string& original,
                                            const std::string& backup) override {
    kept.emplace_back(original, backup, read_bytes(backup));
    return std::string("entry-1");
  }
  void backup_dropped(const std::string& key) override { dropped.push_back(key); }

  std::vector<std::tuple<std::string, std::string, std::vector<std::uint8_t>>> kept;
  std::vector<std::string> dropped;
};

// The journal hears of the backup (where it is, holding the whole original) before the file is
// touched, and of its removal once the new contents are whole; a journal that cannot record the
// backup stops the save before anything is written.
TEST_F(SaveFaults, InPlaceWriteRecordsItsBackupInTheJournal) {
  const std::string path = dir / "doc.docx";
  const auto original = random_bytes(50 * 1024, 33);
  write_bytes(path, original);
  ASSERT_EQ(::link(path.c_str(), (dir / "second.docx").c_str()), 0);
  const auto replacement = random_bytes(60 * 1024, 34);

  RecordingJournal journal;
  ASSERT_TRUE(write_file_bytes(path, replacement, &journal));
  ASSERT_EQ(journal.kept.size(), 1u);
  EXPECT_EQ(std::get<0>(journal.kept[0]), path);
  EXPECT_TRUE(std::get<1>(journal.kept[0]).starts_with(dir / ".doc.docx.lumipen-backup-"));
  EXPECT_EQ(std::get<2>(journal.kept[0]), original);
  EXPECT_EQ(journal.dropped, std::vector<std::string>{"entry-1"});
  EXPECT_EQ(read_bytes(path), replacement);
  EXPECT_EQ(listing(dir.path()), (std::set<std::string>{"doc.docx", "second.docx"}));

  class RefusingJournal : public BackupJournal {
    webshell::Result<std::string> backup_kept(const std::string&, const std::string&) override {
      return webshell::make_error("the state folder is full");
    }
    void backup_dropped(const std::string&) override {}
  } refusing;
  auto refused = write_file_bytes(path, random_bytes(1000, 35), &refusing);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message,
            "write " + path +
                ": the backup kept before writing over the file could not be recorded (the "
                "state folder is full); the file was left as it was");
  EXPECT_EQ(read_bytes(path), replacement);
  EXPECT_EQ(listing(dir.path()), (std::set<std::string>{"doc.docx", "second.docx"}));
}

}  // namespace
}  // namespace lumipen
