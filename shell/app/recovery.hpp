// The recovery folder: copies of documents with unsaved changes, written while the user works so
// that a crash, a killed process or a power cut does not take the changes with it.
//
// Each snapshot is two files named by an id the page chooses: <id>.docx (the document) and
// <id>.json (its record: the document's path or null, its display name, the time, and the
// instance that owns it). Both are written with the same crash-safe replacement as saving. The
// folder is private to the user (0700, files 0600).
//
// An instance owns its snapshots while it runs: it holds an exclusive lock on its own lock file
// in the folder. Snapshots whose owner no longer holds its lock were left by an instance that
// ended without cleaning up; those are the ones offered for recovery.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "safe_save.hpp"
#include "webshell/app.hpp"

namespace lumipen {

// $XDG_STATE_HOME/lumipen/recovery; ~/.local/state/lumipen/recovery when that is unset or
// not an absolute path.
std::string default_recovery_folder();

// The store is also the journal of in-place saves: the backup such a save keeps is recorded
// here as an entry like a snapshot ({path, name, backup}), removed when the save is done, and
// offered with the snapshots when a crash or a failed restore left it behind.
//
// At its first use the store sweeps the folder: lock files of instances that are gone, and
// snapshot documents and temporary files no record refers to once they are a day old. A record
// that cannot be read is kept (and listed as damaged) with its document.
class RecoveryStore : public BackupJournal {
 public:
  using Clock = std::chrono::system_clock;

  // Nothing touches the disk until the first command: a later launch that hands its request
  // to the running instance never opens the folder.
  explicit RecoveryStore(std::string folder);
  ~RecoveryStore() override;
  RecoveryStore(const RecoveryStore&) = delete;
  RecoveryStore& operator=(const RecoveryStore&) = delete;

  const std::string& folder() const { return folder_; }

  // Replaces the snapshot `id` with `bytes` and `record` ({path: string|null, name: string}).
  webshell::Result<void> write(std::string_view id, std::span<const std::uint8_t> bytes,
                               const webshell::Json& record);
  // The snapshots no running instance owns, newest first: {id, path, name, time} (time in
  // milliseconds since the epoch). One whose record cannot be read is listed as {id, error}.
  webshell::Result<webshell::Json> list();
  // The document of snapshot `id` (for a backup entry, the backup it names).
  webshell::Result<std::vector<std::uint8_t>> read(std::string_view id);
  // The same as base64 text.
  webshell::Result<std::string> read_b64(std::string_view id);
  // Removes snapshot `id` (for a backup entry, with its backup); one that is not there is not
  // an error.
  webshell::Result<void> remove(std::string_view id);

  // BackupJournal: called by in-place saves on the file worker.
  webshell::Result<std::string> backup_kept(const std::string& original,
                                            const std::string& backup) override;
  void backup_dropped(const std::string& key) override;

  // How old an unreferenced file must be before the sweep removes it.
  static constexpr std::chrono::hours kSweepAge{24};

  // The time of the newest snapshot this instance has written and not removed.
  std::optional<Clock::time_point> last_snapshot_time() const;

  // Whether `id` may name a snapshot: 1 to 64 of A-Z a-z 0-9 - _.
  static bool is_valid_id(std::string_view id);

 private:
  webshell::Result<void> open_locked();
  void sweep();
  webshell::Result<webshell::Json> read_record(const std::string& id) const;
  std::string document_of(const std::string& id) const;
  bool owned_by_another_running_instance(const std::string& owner);

  mutable std::mutex mutex_;
  std::string folder_;
  std::string owner_;  // this instance's name in the records and of its lock file
  int lock_fd_ = -1;
  std::map<std::string, Clock::time_point, std::less<>>
      written_;                                             // snapshots kept by this instance
  std::set<std::string, std::less<>> backups_in_progress_;  // of saves running now
};

}  // namespace lumipen
