// Writes a plain ZIP archive (no ZIP64, no data descriptors, no extras, no comments) whose
// entries are raw-deflated at zlib level 6 and all carry one fixed DOS date and time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "webshell/result.hpp"

namespace templates {

struct ZipEntry {
  std::string name;
  std::string data;
};

struct DosTimestamp {
  std::uint16_t time = 0;
  std::uint16_t date = 0;
};

// Rejects fields that do not fit the DOS format (years 1980 to 2107, even seconds only).
webshell::Result<DosTimestamp> make_dos_timestamp(int year, int month, int day, int hour,
                                                  int minute, int second);

// Raw deflate (no zlib or gzip wrapper) at level 6, memLevel 8, default strategy.
webshell::Result<std::string> deflate_raw(const std::string& data);

webshell::Result<std::string> build_zip(const std::vector<ZipEntry>& entries,
                                        DosTimestamp modified);

}  // namespace templates
