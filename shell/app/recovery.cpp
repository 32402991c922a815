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
  sweep();
  return {};
}

// Files no one will ever list or delete otherwise: lock files of instances that are gone, a
// snapshot document whose record was never written (or the empty file made before its first
// write), a temporary file of a save that was cut short. Only what is a day old goes, so that a
// snapshot being written now by another instance is never taken.
void RecoveryStore::sweep() {
  DIR* dir = ::opendir(folder_.c_str());
  if (dir == nullptr) return;
  std::vector<std::string> names;
  while (dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(dir);
  const auto now = Clock::now();
  auto old_enough = [&](const std::string& path) {
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    return Clock::from_time_t(info.st_mtime) + kSweepAge <= now;
  };
  for (const std::string& name : names) {
    const std::string path = folder_ + "/" + name;
    if (name.starts_with(kLockPrefix) && name.ends_with(kLockSuffix)) {
      const std::string owner =
          name.substr(kLockPrefix.size(), name.size() - kLockPrefix.size() - kLockSuffix.size());
      if (owner != owner_) (void)owned_by_another_running_instance(owner);  // unlinks a dead one
      continue;
    }
    if (name.ends_with(kDocumentSuffix)) {
      const std::string id = name.substr(0, name.size() - kDocumentSuffix.size());
      const bool has_record =
          ::access((folder_ + "/" + id + std::string(kRecordSuffix)).c_str(), F_OK) == 0;
      if (!has_record && old_enough(path)) ::unlink(path.c_str());
      continue;
    }
    if (name.starts_with(".lumipen-save-") && old_enough(path)) ::unlink(path.c_str());
  }
}

Result<Json> RecoveryStore::read_record(const std::string& id) const {
  auto text = read_small_file(folder_ + "/" + id + std::string(kRecordSuffix));
  if (!text) return text.error();
  Json record = Json::parse(text.value(), nullptr, false);
  if (!record.is_object()) return make_error("the recovery record is damaged");
  return record;
}

// A backup's path as its record names it: only a file an in-place save made (its name says so).
static std::optional<std::string> backup_of(const Json& record) {
  auto it = record.find("backup");
  if (it == record.end() || !it->is_string()) return std::nullopt;
  const std::string& path = it->get_ref<const std::string&>();
  const auto slash = path.rfind('/');
  if (path.empty() || path[0] != '/' || slash == std::string::npos ||
      path.find(".lumipen-backup-", slash) == std::string::npos) {
    return std::nullopt;
  }
  return path;
}

Result<std::string> RecoveryStore::backup_kept(const std::string& original,
                                               const std::string& backup) {
  std::lock_guard lock(mutex_);
  if (auto opened = open_locked(); !opened) return opened.error();
  const std::string id = "backup-" + random_hex(8);
  const auto slash = original.rfind('/');
  Json record = {
      {"path", original},
      {"name", slash == std::string::npos ? original : original.substr(slash + 1)},
      {"backup", backup},
      {"time", epoch_millis(Clock::now())},
      {"owner", owner_},
  };
  const std::string text = record.dump();
  auto saved =
      save_private(folder_ + "/" + id + std::string(kRecordSuffix),
                   std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  if (!saved) return saved.error();
  backups_in_progress_.insert(id);
  return id;
}

void RecoveryStore::backup_dropped(const std::string& key) {
  if (!is_valid_id(key)) return;
  std::lock_guard lock(mutex_);
  ::unlink((folder_ + "/" + key + std::string(kRecordSuffix)).c_str());
  backups_in_progress_.erase(key);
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
  // The page's record is kept as it is (it may carry more than the path and the name, such as
  // the protection of the document's original); the time and the owner are the store's own.
  Json stored = record;
  stored["path"] = record.contains("path") ? record["path"] : Json(nullptr);
  stored["time"] = epoch_millis(now);
  stored["owner"] = owner_;
  const std::string text = stored.dump();
  if (text.size() > kMaxRecordBytes) return make_error("invalid recovery record: too large");
  // The document first: a record is only ever next to a complete document.
  if (auto saved = save_private(base + std::string(kDocumentSuffix), bytes); !saved) return saved;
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
    if (backups_in_progress_.contains(id)) continue;
    if (auto backup = backup_of(record); record.contains("backup")) {
      // A backup that is gone has nothing left to offer.
      if (!backup || ::access(backup->c_str(), F_OK) != 0) {
        ::unlink((base + std::string(kRecordSuffix)).c_str());
        continue;
      }
    }
    Json item = std::move(record);
    item.erase("owner");
    item.erase("backup");  // where the backup is stays the shell's
    if (!item.contains("path") || !item["path"].is_string()) item["path"] = nullptr;
    item["id"] = id;
    listed.push_back(std::move(item));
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
  return read_file_b64(document_of(std::string(id)));
}

Result<std::vector<std::uint8_t>> RecoveryStore::read(std::string_view id) {
  if (!is_valid_id(id)) return make_error("invalid recovery id: " + std::string(id));
  std::lock_guard lock(mutex_);
  if (auto opened = open_locked(); !opened) return opened.error();
  return read_file_bytes(document_of(std::string(id)));
}

// The document file of entry `id`: its snapshot, or the backup its record names.
std::string RecoveryStore::document_of(const std::string& id) const {
  if (id.starts_with("backup-")) {
    if (auto record = read_record(id)) {
      if (auto backup = backup_of(record.value())) return *backup;
    }
  }
  return folder_ + "/" + id + std::string(kDocumentSuffix);
}

Result<void> RecoveryStore::remove(std::string_view id) {
  if (!is_valid_id(id)) return make_error("invalid recovery id: " + std::string(id));
  std::lock_guard lock(mutex_);
  if (auto opened = open_locked(); !opened) return opened;
  const std::string base = folder_ + "/" + std::string(id);
  // A backup entry's document is the backup the save kept: it goes after its record.
  std::optional<std::string> backup;
  if (auto record = read_record(std::string(id))) backup = backup_of(record.value());
  // The record first: a document without its record is never listed.
  for (std::string_view suffix : {kRecordSuffix, kDocumentSuffix}) {
    std::string path = base + std::string(suffix);
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
      return make_error("delete " + path + ": " + os_error_cause(errno));
    }
  }
  if (backup && ::unlink(backup->c_str()) != 0 && errno != ENOENT) {
    return make_error("delete " + *backup + ": " + os_error_cause(errno));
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
