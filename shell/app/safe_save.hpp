// Saving whole documents without ever leaving one truncated: the bytes of command write_file,
// the base64 text of write_file_b64, and the recovery snapshots. Every failure is one error
// text; nothing here ends the process.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "webshell/result.hpp"

namespace lumipen {

// Where an in-place save records the backup it keeps while it writes over a file, so that a
// backup left by a crash (or by a failed restore) is found and offered later, never kept
// silently. Called on the thread that saves.
class BackupJournal {
 public:
  virtual ~BackupJournal() = default;
  // `backup` now holds the whole contents of `original`; the entry's key, or why it could not
  // be recorded (the save then writes nothing).
  virtual webshell::Result<std::string> backup_kept(const std::string& original,
                                                    const std::string& backup) = 0;
  // The backup of entry `key` is gone: the file holds whole contents again.
  virtual void backup_dropped(const std::string& key) = 0;
};

// Only regular files are saved (file_access.hpp): a folder is refused with EISDIR, a FIFO,
// device or socket with EOPNOTSUPP ("Operation not supported"), before anything is written.

// Decodes `b64` completely, then frees it and saves the bytes as the whole file (see
// save_file). "decode b64: " + decoder message, or "write " + path + ": " + cause.
webshell::Result<void> write_file_b64(const std::string& path, std::string b64,
                                      BackupJournal* journal = nullptr);

// Saves `bytes` as the whole file (see save_file); "write " + path + ": " + cause on failure.
webshell::Result<void> write_file_bytes(const std::string& path,
                                        std::span<const std::uint8_t> bytes,
                                        BackupJournal* journal = nullptr);

// Replaces the file at `path` with `bytes` without ever leaving it truncated: the bytes go to
// a new file in the same folder, which gets the target's owner, group, permission bits and
// extended attributes (ACLs included), is flushed and renamed over the target, and the folder
// is flushed. A new file gets 0666 less the umask. Through a symbolic link the file it points
// to is replaced. A target the process may not write is refused as writing it in place would
// be. Where the target's identity cannot be copied (another owner), it has other hard links, or
// no new file can be made in the folder or renamed over it, the file is overwritten in place:
// a synced backup copy first (next to it, else in the user's cache folder), recorded in
// `journal` when there is one, the space for the bytes reserved, then the bytes, a sync, and
// the backup removed; after a crash in between the backup is still there. Where no backup can
// be kept or recorded, or the space not reserved, the save fails and the file is untouched.
// Not when the new file failed for want of space (or quota) and the free space would not hold
// the bytes. SIGXFSZ is ignored from the first save on, so a write past the file-size limit fails
// with EFBIG. Errors are the cause alone.
webshell::Result<void> save_file(const std::string& path, std::span<const std::uint8_t> bytes,
                                 BackupJournal* journal = nullptr);

}  // namespace lumipen
