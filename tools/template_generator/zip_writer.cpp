/*
 * Builds a ZIP archive in memory from named entries. Each entry is deflated and appended behind
 * its local header, while its checksum, sizes and offset are remembered; the central directory
 * then repeats them, and a closing record says where that directory lies. Sizes and offsets are
 * checked before being narrowed to the format's 32-bit fields, since ZIP64 is not written. The
 * same entries and timestamp give the same bytes with a given zlib.
 */
#include "zip_writer.hpp"

#include <zlib.h>

#include <limits>

namespace templates {
namespace {

// Written low byte first, so this one appears in the file as 50 4B 03 04, the familiar "PK" mark.
constexpr std::uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr std::uint32_t kCentralHeaderSignature = 0x02014b50;
constexpr std::uint32_t kEndOfCentralDirectorySignature = 0x06054b50;
constexpr std::uint16_t kVersionNeeded = 20;             // 2.0: deflate
constexpr std::uint16_t kVersionMadeBy = (3 << 8) | 20;  // Unix, 2.0
constexpr std::uint16_t kFlags = 0;                      // sizes and CRC in the header
constexpr std::uint16_t kMethodDeflate = 8;
// The Unix mode sits in the upper 16 bits, which readers interpret that way because kVersionMadeBy
// names Unix.
constexpr std::uint32_t kExternalAttributes = 0600u << 16;  // rw------- without file-type bits

// Shifts rather than a memory copy keep the output little-endian on any host: 20 becomes 14 00 in
// hex.
void put16(std::string& out, std::uint16_t v) {
  out += static_cast<char>(v & 0xff);
  out += static_cast<char>(v >> 8);
}

void put32(std::string& out, std::uint32_t v) {
  put16(out, static_cast<std::uint16_t>(v & 0xffff));
  put16(out, static_cast<std::uint16_t>(v >> 16));
}

// The largest 32-bit value is excluded because ZIP uses it as the marker for a ZIP64 field.
bool fits32(std::size_t n) { return n <= std::numeric_limits<std::uint32_t>::max() - 1; }

// What the central directory must repeat about an entry already written.
struct Written {
  std::uint32_t crc = 0;
  std::uint32_t compressed_size = 0;
  std::uint32_t size = 0;
  std::uint32_t offset = 0;
};

}  // namespace

webshell::Result<DosTimestamp> make_dos_timestamp(int year, int month, int day, int hour,
                                                  int minute, int second) {
  // The year has seven bits counted from 1980, hence 2107. Seconds are stored halved, so an odd
  // second is refused rather than rounded.
  if (year < 1980 || year > 2107 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 ||
      hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || second % 2 != 0) {
    return webshell::make_error("date and time not representable in DOS format");
  }
  DosTimestamp t;
  // For 13:17:40 this is 26624 + 544 + 20 = 27188, or 0x6A34.
  t.time = static_cast<std::uint16_t>((hour << 11) | (minute << 5) | (second / 2));
  // For 25 May 2026 this is 23552 + 160 + 25 = 23737, or 0x5CB9.
  t.date = static_cast<std::uint16_t>(((year - 1980) << 9) | (month << 5) | day);
  return t;
}

webshell::Result<std::string> deflate_raw(const std::string& data) {
  if (data.size() > std::numeric_limits<uInt>::max()) {
    return webshell::make_error("entry too large");
  }
  z_stream zs{};
  // Negative window bits give a raw deflate stream without zlib's header and trailer, as ZIP
  // expects.
  if (deflateInit2(&zs, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    return webshell::make_error("deflateInit2 failed");
  }
  // The bound needs an initialised stream and covers the worst case, so one deflate call can
  // finish.
  std::string out(deflateBound(&zs, static_cast<uLong>(data.size())), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&zs, Z_FINISH);
  // Read before deflateEnd releases the stream, which happens whether or not deflate succeeded.
  const auto produced = zs.total_out;
  deflateEnd(&zs);
  if (rc != Z_STREAM_END) return webshell::make_error("deflate did not finish");
  out.resize(produced);
  return out;
}

webshell::Result<std::string> build_zip(const std::vector<ZipEntry>& entries,
                                        DosTimestamp modified) {
  if (entries.size() > 0xffff) return webshell::make_error("too many entries");
  std::string archive;
  std::vector<Written> written;
  written.reserve(entries.size());

  for (const auto& entry : entries) {
    if (entry.name.empty() || entry.name.size() > 0xffff || !fits32(entry.data.size())) {
      return webshell::make_error("unsupported entry: " + entry.name);
    }
    auto compressed = deflate_raw(entry.data);
    if (!compressed) return compressed.error();
    if (!fits32(archive.size()) || !fits32(compressed.value().size())) {
      return webshell::make_error("archive too large");
    }
    Written w;
    // The checksum covers the uncompressed bytes.
    w.crc = static_cast<std::uint32_t>(crc32(crc32(0, nullptr, 0),
                                             reinterpret_cast<const Bytef*>(entry.data.data()),
                                             static_cast<uInt>(entry.data.size())));
    w.compressed_size = static_cast<std::uint32_t>(compressed.value().size());
    w.size = static_cast<std::uint32_t>(entry.data.size());
    // Taken before the header is appended, so it points at the header's signature.
    w.offset = static_cast<std::uint32_t>(archive.size());

    put32(archive, kLocalHeaderSignature);
    put16(archive, kVersionNeeded);
    put16(archive, kFlags);
    put16(archive, kMethodDeflate);
    put16(archive, modified.time);
    put16(archive, modified.date);
    put32(archive, w.crc);
    put32(archive, w.compressed_size);
    put32(archive, w.size);
    put16(archive, static_cast<std::uint16_t>(entry.name.size()));
    put16(archive, 0);  // extra field length
    archive += entry.name;
    archive += compressed.value();
    written.push_back(w);
  }

  if (!fits32(archive.size())) return webshell::make_error("archive too large");
  const auto directory_offset = static_cast<std::uint32_t>(archive.size());
  // Runs in the same order as the first loop, so written[i] belongs to entries[i].
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& w = written[i];
    put32(archive, kCentralHeaderSignature);
    put16(archive, kVersionMadeBy);
    put16(archive, kVersionNeeded);
    put16(archive, kFlags);
    put16(archive, kMethodDeflate);
    put16(archive, modified.time);
    put16(archive, modified.date);
    put32(archive, w.crc);
    put32(archive, w.compressed_size);
    put32(archive, w.size);
    put16(archive, static_cast<std::uint16_t>(entries[i].name.size()));
    put16(archive, 0);  // extra field length
    put16(archive, 0);  // comment length
    put16(archive, 0);  // disk number start
    put16(archive, 0);  // internal attributes
    put32(archive, kExternalAttributes);
    put32(archive, w.offset);
    archive += entries[i].name;
  }
  if (!fits32(archive.size())) return webshell::make_error("archive too large");
  const auto directory_size = static_cast<std::uint32_t>(archive.size()) - directory_offset;

  put32(archive, kEndOfCentralDirectorySignature);
  put16(archive, 0);  // this disk
  put16(archive, 0);  // disk with the central directory
  // The count appears twice: entries on this disk and in total, equal for a single-file archive.
  put16(archive, static_cast<std::uint16_t>(entries.size()));
  put16(archive, static_cast<std::uint16_t>(entries.size()));
  put32(archive, directory_size);
  put32(archive, directory_offset);
  put16(archive, 0);  // comment length
  return archive;
}

}  // namespace templates
