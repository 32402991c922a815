#include "recovery.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "file_access.hpp"
#include "file_read.hpp"
#include "safe_save.hpp"

namespace lumipen {
namespace {

using webshell::Json;
using webshell::make_error;
using webshell::Result;

constexpr std::string_view kDocumentSuffix = ".docx";
constexpr std::string_view kRecordSuffix = ".json";
constexpr std::string_view kLockPrefix = "owner-";
constexpr std::string_view kLockSuffix = ".lock";
constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;
constexpr std::size_t kMaxRecordBytes = 64 * 1024;

std::string lock_path(const std::string& folder, std::string_view owner) {
  return folder + "/" + std::string(kLockPrefix) + std::string(owner) + std::string(kLockSuffix);
}

std::string random_hex(std::size_t bytes) {
  std::vector<unsigned char> buffer(bytes);
  std::size_t filled = 0;
  while (filled < bytes) {
    ssize_t n = ::getrandom(buffer.data() + filled, bytes - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      // No random source: the clock and the process id still make a name no one else holds.
      auto now = std::chrono::steady_clock::now().time_since_epoch().count();
      for (std::size_t i = filled; i < bytes; ++i) {
        buffer[i] = static_cast<unsigned char>((now >> (8 * (i % 8))) ^ ::getpid() ^ i);
      }
      break;
    }
    filled += static_cast<std::size_t>(n);
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (unsigned char byte : buffer) {
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 15]);
  }
  return text;
}

// Makes `path` and any missing parent with mode 0700 (the state folder's own rule).
Result<void> make_folders(const std::string& path) {
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    std::string prefix = slash == std::string::npos ? path : path.substr(0, slash);
    if (!prefix.empty() && ::mkdir(prefix.c_str(), kFolderMode) != 0 && errno != EEXIST) {
      return make_error("create " + prefix + ": " + os_error_cause(errno));
    }
    if (slash == std::string::npos) return {};
  }
}

// The recovery folder itself: a real folder of this user, readable by no one else.
Result<void> secure_folder(const std::string& path) {
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0) return make_error(path + ": " + os_error_cause(errno));
  if (!S_ISDIR(info.st_mode)) return make_error(path + ": not a folder");
  if (info.st_uid != ::geteuid()) return make_error(path + ": owned by another user");
  if ((info.st_mode & 07777) != kFolderMode && ::chmod(path.c_str(), kFolderMode) != 0) {
    return make_error("chmod " + path + ": " + os_error_cause(errno));
  }
  return {};
}

// Saves `bytes` as `path` with the crash-safe replacement; a new file is made 0600 first, so
// the replacement keeps that mode.
Result<void> save_private(const std::string& path, std::span<const std::uint8_t> bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, kFileMode);
  if (fd >= 0) {
    ::close(fd);
  } else if (errno != EEXIST) {
    return make_error("write " + path + ": " + os_error_cause(errno));
  }
  auto saved = save_file(path, bytes);
  if (!saved) return make_error("write " + path + ": " + saved.error().message);
  return {};
}

Result<std::string> read_small_file(const std::string& path) {
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) return make_error("read " + path + ": " + os_error_cause(errno ? errno : ENOENT));
  std::ostringstream text;
  text << in.rdbuf();
  std::string content = std::move(text).str();
  if (content.size() > kMaxRecordBytes) return make_error("read " + path + ": record too large");
  return content;
}

bool ends_with(std::string_view text, std::string_view suffix) { return text.ends_with(suffix); }

std::int64_t epoch_millis(RecoveryStore::Clock::time_point time) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
}

}  // namespace

std::string default_recovery_folder() {
  const char* state = std::getenv("XDG_STATE_HOME");
  std::string base;
  if (state != nullptr && state[0] == '/') {
    base = state;
  } else {
    const char* home = std::getenv("HOME");
    base = std::string(home != nullptr ? home : "") + "/.local/state";
  }
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base + "/lumipen/recovery";
}

bool RecoveryStore::is_valid_id(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
  });
}

RecoveryStore::RecoveryStore(std::string folder) : folder_(std::move(folder)) {}

RecoveryStore::~RecoveryStore() {
  if (lock_fd_ < 0) return;
  // Left by a clean exit: nothing of this instance needs the lock any more.
  ::unlink(lock_path(folder_, owner_).c_str());
  ::close(lock_fd_);
}

Result<void> RecoveryStore::open_locked() {
  if (lock_fd_ >= 0) return {};
  if (auto made = make_folders(folder_); !made) return made;
  if (auto secured = secure_folder(folder_); !secured) return secured;
  std::string owner = std::to_string(::getpid()) + "-" + random_hex(8);
  std::string path = lock_path(folder_, owner);
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, kFileMode);
  if (fd < 0) return make_error("create " + path + ": " + os_error_cause(errno));
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int error = errno;
    ::close(fd);
    ::unlink(path.c_str());
    return make_error("lock " + path + ": " + os_error_cause(error));
  }
  lock_fd_ = fd;
  owner_ = std::move(owner);
  return {};
}

// True while the instance named `owner`, not this one, runs (holds its lock). This instance's
// own snapshots were left by an earlier page of this run (its web process ended), so they are
// offered too. A lock file left by an instance that is gone is removed on the way.
bool RecoveryStore::owned_by_another_running_instance(const std::string& owner) {
  if (owner == owner_) return false;
  if (!is_valid_id(owner)) return false;
  std::string path = lock_path(folder_, owner);
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  if (!held) ::unlink(path.c_str());
  ::close(fd);
  return held;
}

Result<void> RecoveryStore::write(std::string_view id, std::span<const std::uint8_t> bytes,
                                  const Json& record) {
  if (!is_valid_id(id)) return make_error("invalid recovery id: " + std::string(id));
  if (!record.is_object() || !record.contains("name") || !record["name"].is_string() ||
      (record.contains("path") && !record["path"].is_string() && !record["path"].is_null())) {
    return make_error("invalid recovery record: expected {path: string|null, name: string}");
  }
  std::lock_guard lock(mutex_);
  if (auto opened = open_locked(); !opened) return opened;
  const std::string base = folder_ + "/" + std::string(id);
  const Clock::time_point now = Clock::now();
  // The document first: a record is only ever next to a complete document.
  if (auto saved = save_private(base + std::string(kDocumentSuffix), bytes); !saved) return saved;
  Json stored = {
      {"path", record.contains("path") ? record["path"] : Json(nullptr)},
      {"name", record["name"]},
      {"time", epoch_millis(now)},
      {"owner", owner_},
  };
  const std::string text = stored.dump();
  auto saved =
      save_private(base + std::string(kRecordSuffix),
                   std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  if (!saved) return saved;
  written_[std::string(id)] = now;
  return {};
}

Result<Json> RecoveryStore::list() {
  std::lock_guard lock(mutex_);
  if (auto opened = open_locked(); !opened) return opened.error();
  DIR* dir = ::opendir(folder_.c_str());
  if (dir == nullptr) return make_error("read " + folder_ + ": " + os_error_cause(errno));
  std::vector<std::string> ids;
  while (dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    if (!ends_with(name, kRecordSuffix)) continue;
    std::string_view id = name.substr(0, name.size() - kRecordSuffix.size());
    if (is_valid_id(id)) ids.emplace_back(id);
  }
  ::closedir(dir);

  Json listed = Json::array();
  for (const std::string& id : ids) {
    const std::string base = folder_ + "/" + id;
    auto text = read_small_file(base + std::string(kRecordSuffix));
    Json record = text ? Json::parse(text.value(), nullptr, false) : Json();
    bool well_formed = record.is_object() && record.contains("name") &&
                       record["name"].is_string() && record.contains("time") &&
                       record["time"].is_number_integer() && record.contains("owner") &&
                       record["owner"].is_string();
    if (!well_formed) {
      // Reported, never deleted unasked.
      listed.push_back(
          {{"id", id}, {"error", text ? "the recovery record is damaged" : text.error().message}});
      continue;
    }
    if (owned_by_another_running_instance(record["owner"].get<std::string>())) continue;
    Json path = record.contains("path") && record["path"].is_string() ? record["path"] : Json();
    listed.push_back(
        {{"id", id}, {"path", path}, {"name", record["name"]}, {"time", record["time"]}});
  }
  std::stable_sort(listed.begin(), listed.end(), [](const Json& a, const Json& b) {
    return a.value("time", std::int64_t{0}) > b.value("time", std::int64_t{0});
  });
  return listed;
}

Result<std::string> RecoveryStore::read_b64(std::string_view id) {
  if (!is_valid_id(id)) return make_error("invalid recovery id: " + std::string(id));
  std::lock_guard lock(mutex_);
  if (auto opened = open_locked(); !opened) return opened.error();
  return read_file_b64(folder_ + "/" + std::string(id) + std::string(kDocumentSuffix));
}

Result<void> RecoveryStore::remove(std::string_view id) {
  if (!is_valid_id(id)) return make_error("invalid recovery id: " + std::string(id));
  std::lock_guard lock(mutex_);
  if (auto opened = open_locked(); !opened) return opened;
  const std::string base = folder_ + "/" + std::string(id);
  // The record first: a document without its record is never listed.
  for (std::string_view suffix : {kRecordSuffix, kDocumentSuffix}) {
    std::string path = base + std::string(suffix);
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
      return make_error("delete " + path + ": " + os_error_cause(errno));
    }
  }
  written_.erase(std::string(id));
  return {};
}

std::optional<RecoveryStore::Clock::time_point> RecoveryStore::last_snapshot_time() const {
  std::lock_guard lock(mutex_);
  std::optional<Clock::time_point> newest;
  for (const auto& [id, time] : written_) {
    if (!newest || time > *newest) newest = time;
  }
  return newest;
}

}  // namespace lumipen
