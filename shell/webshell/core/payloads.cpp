/*
 * Keeps bytes in transit between a page and the shell, in both directions, under random tokens
 * tied to one window. A download is handed out slice by slice; a command call is held while its
 * body arrives, then released to be run. Both kinds share one map, must proceed strictly in offset
 * order, and leave the map with their last slice. A page count for each window lets bytes meant
 * for an earlier page be refused. Nothing here takes a lock, so calls on one store must not
 * overlap.
 */
#include "webshell/payloads.hpp"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <new>
#include <utility>

namespace webshell {

namespace {

// These two are positions in std::variant<Download, HeldCall> and must follow the order of its
// alternatives.
constexpr std::size_t kDownload = 0;
constexpr std::size_t kHeldCall = 1;
constexpr std::size_t kTokenBytes = 16;
constexpr std::size_t kTokenDigits = 2 * kTokenBytes;

constexpr const char* kUnknownToken = "unknown or used transfer token";

bool is_token(std::string_view text) {
  return text.size() == kTokenDigits &&
         text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

std::string number(std::uint64_t value) { return std::to_string(value); }

}  // namespace

// Chosen with bench/large_file_io.mjs (200 MB, a noisy machine): the longest gap between the
// page's frames follows the slice size (about 0.1-0.6 s at 1 MiB, 0.1-1.8 s at 4 MiB, 0.3-2.3 s
// at 8 MiB, 11-32 s unsliced) while the whole transfer took no longer with smaller slices.
const std::size_t PayloadStore::kSliceBytes = std::size_t{1} << 20;

// Splits "<token>/<offset>" at the first slash; a second slash lands in the offset and fails the
// digit check.
std::optional<SliceAddress> parse_slice_address(std::string_view path) {
  const std::size_t slash = path.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view token = path.substr(0, slash);
  const std::string_view offset_text = path.substr(slash + 1);
  if (!is_token(token) || offset_text.empty()) return std::nullopt;
  // Each offset has a single spelling: "0" is accepted, "00" and "07" are not.
  if (offset_text.size() > 1 && offset_text[0] == '0') return std::nullopt;
  if (offset_text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  std::uint64_t offset = 0;
  const char* end = offset_text.data() + offset_text.size();
  auto [stop, failure] = std::from_chars(offset_text.data(), end, offset);
  // The text is all digits by now, so what fails here is a number too large for 64 bits, such as
  // 18446744073709551616.
  if (failure != std::errc() || stop != end) return std::nullopt;
  return SliceAddress{token, offset};
}

Result<std::string> random_token() {
  std::uint8_t noise[kTokenBytes];
  std::size_t filled = 0;
  // getrandom may be interrupted or deliver fewer bytes than asked, so the loop goes on until the
  // buffer is full.
  while (filled < sizeof noise) {
    const ssize_t n = ::getrandom(noise + filled, sizeof noise - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return make_error("no random source for a transfer token");
    }
    filled += static_cast<std::size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  token.reserve(kTokenDigits);
  for (std::uint8_t b : noise) {
    // High half first: the byte 0xa7 becomes "a7", and 16 bytes become the 32 digits is_token
    // expects.
    token += kHex[b >> 4];
    token += kHex[b & 15];
  }
  return token;
}

// At least one byte a slice; with zero, a transfer would never advance.
PayloadStore::PayloadStore(std::size_t slice_bytes)
    : slice_bytes_(std::max<std::size_t>(slice_bytes, 1)) {}

std::uint64_t PayloadStore::page_of(std::string_view window_label) const {
  auto it = pages_.find(window_label);
  // A window that was never forgotten counts as page 0; forget_window stores 1 the first time.
  return it == pages_.end() ? 0 : it->second;
}

// The oldest transfers of the same kind beyond the limit go: a page that never fetches its
// documents, or never sends the bytes it announced, does not pile them up.
void PayloadStore::make_room(std::string_view window_label, std::size_t kind) {
  // Tokens are copied out first, so that erasing does not disturb the walk over entries_. Sequence
  // numbers come first in the pairs, so sorting puts the oldest at the front.
  std::vector<std::pair<std::uint64_t, std::string>> waiting;
  for (const auto& [token, entry] : entries_) {
    if (entry.window_label == window_label && entry.content.index() == kind) {
      waiting.emplace_back(entry.sequence, token);
    }
  }
  std::sort(waiting.begin(), waiting.end());
  // Stops at one below the limit, leaving a place for the newcomer. With a limit of 4 and 4
  // waiting, 0 + 4 <= 4 removes the oldest and 1 + 4 <= 4 ends the loop.
  for (std::size_t i = 0; i + kMaxTransfersPerWindow <= waiting.size(); ++i) {
    entries_.erase(waiting[i].second);
  }
}

Result<std::string> PayloadStore::add(std::string window_label,
                                      std::variant<Download, HeldCall> content) {
  make_room(window_label, content.index());
  auto token = random_token();
  if (!token) return token.error();
  entries_.insert_or_assign(token.value(),
                            Entry{std::move(window_label), next_sequence_++, std::move(content)});
  return token;
}

const PayloadStore::Entry* PayloadStore::find(std::string_view token, std::string_view window_label,
                                              std::size_t kind) const {
  auto it = entries_.find(token);
  // A token of another window or of the other kind looks the same to the caller as one that does
  // not exist.
  if (it == entries_.end() || it->second.content.index() != kind ||
      it->second.window_label != window_label) {
    return nullptr;
  }
  return &it->second;
}

Result<DownloadTicket> PayloadStore::offer(std::string window_label, std::uint64_t page,
                                           Bytes bytes) {
  // The count must be the one in force when the bytes were asked for. If forget_window ran since
  // then, the counts differ and the answer is dropped instead of reaching the next page.
  if (page != page_of(window_label)) {
    return make_error("the page that asked for these bytes has gone");
  }
  // Taken before the bytes are moved away.
  const std::uint64_t size = bytes.size();
  auto token =
      add(std::move(window_label), Download{std::make_shared<const Bytes>(std::move(bytes)), 0});
  if (!token) return token.error();
  return DownloadTicket{std::move(token).value(), size};
}

Result<DownloadSlice> PayloadStore::download_slice(std::string_view token,
                                                   std::string_view window_label,
                                                   std::uint64_t offset) {
  const Entry* entry = find(token, window_label, kDownload);
  if (entry == nullptr) return make_error(kUnknownToken);
  const Download& download = std::get<kDownload>(entry->content);
  // Only the next offset is served: a repeated or skipped slice is refused and leaves the transfer
  // as it was.
  if (offset != download.sent) {
    return make_error("slice at offset " + number(offset) + " refused: the next one starts at " +
                      number(download.sent));
  }
  // With 1 MiB slices, 2621440 bytes go out at offsets 0, 1048576 and 2097152, the last one 524288
  // long. An empty download still yields one slice, of length 0 and marked last.
  const std::size_t total = download.bytes->size();
  DownloadSlice slice{download.bytes, download.sent, std::min(slice_bytes_, total - download.sent),
                      false};
  slice.last = slice.offset + slice.length == total;
  // The slice took its share of the bytes above, so the entry can go before they are delivered.
  if (slice.last) {
    entries_.erase(entries_.find(token));
  } else {
    // find returns a const entry, so it is looked up again to move the offset on.
    std::get<kDownload>(entries_.find(token)->second.content).sent += slice.length;
  }
  return slice;
}

Result<std::string> PayloadStore::expect_body(Invocation call, std::uint64_t size) {
  // Checked before make_room, so that an oversized announcement does not push out a waiting call.
  if (size > kMaxBodyBytes) {
    return make_error("a body of " + number(size) + " bytes is more than the shell takes (" +
                      number(kMaxBodyBytes) + ")");
  }
  // The calls that go to make room free their memory before this one takes its own.
  make_room(call.window_label, kHeldCall);
  // The body is present but empty from here on; its size serves as the count of bytes received.
  call.body.emplace();
  try {
    // Only address space until the slices fill it.
    call.body->reserve(static_cast<std::size_t>(size));
  } catch (const std::bad_alloc&) {
    return make_error("no memory for a body of " + number(size) + " bytes");
  }
  // Copied first because the call is moved in the same expression that passes the label.
  std::string label = call.window_label;
  return add(std::move(label), HeldCall{std::move(call), size});
}

Result<std::uint64_t> PayloadStore::body_slice_room(std::string_view token,
                                                    std::string_view window_label,
                                                    std::uint64_t offset) const {
  const Entry* entry = find(token, window_label, kHeldCall);
  if (entry == nullptr) return make_error(kUnknownToken);
  const HeldCall& held = std::get<kHeldCall>(entry->content);
  const std::uint64_t received = held.call.body->size();
  if (offset != received) {
    return make_error("slice at offset " + number(offset) + " refused: the next one starts at " +
                      number(received));
  }
  // The most the next slice may hold: with 1 MiB slices and 1048576 of 1500000 bytes received,
  // 451424.
  return std::min<std::uint64_t>(slice_bytes_, held.size - received);
}

Result<void> PayloadStore::check_body_slice(std::string_view token, std::string_view window_label,
                                            std::uint64_t offset, std::uint64_t length) const {
  auto room = body_slice_room(token, window_label, offset);
  if (!room) return room.error();
  // Tested ahead of the room, so a slice over the general limit gets that message and the next
  // test is left with slices that overrun the body.
  if (length > slice_bytes_) {
    return make_error("slice of " + number(length) + " bytes refused: at most " +
                      number(slice_bytes_) + " at a time");
  }
  if (length > room.value()) {
    const auto& held = std::get<kHeldCall>(entries_.find(token)->second.content);
    return make_error("slice of " + number(length) + " bytes at offset " + number(offset) +
                      " refused: the body has " + number(held.size) + " bytes");
  }
  // Room is 0 only for a body announced with size 0, as a filled one has left the store. That call
  // still needs one empty slice to be released; elsewhere an empty slice would bring no progress.
  if (length == 0 && room.value() != 0) return make_error("an empty slice refused");
  return {};
}

Result<std::optional<Invocation>> PayloadStore::add_body_slice(
    std::string_view token, std::string_view window_label, std::uint64_t offset,
    std::span<const std::uint8_t> slice) {
  // Every check comes before the body is touched, so a refused slice changes nothing and the right
  // one can still follow. Success also means the token is present for the lookup below.
  auto accepted = check_body_slice(token, window_label, offset, slice.size());
  if (!accepted) return accepted.error();
  auto it = entries_.find(token);
  HeldCall& held = std::get<kHeldCall>(it->second.content);
  held.call.body->insert(held.call.body->end(), slice.begin(), slice.end());
  // An empty optional means that more slices are due; a filled one hands the call over.
  if (held.call.body->size() < held.size) return std::optional<Invocation>();
  // Moved out before the erase destroys the entry. From then on the token is unknown, so the call
  // is released only once.
  Invocation call = std::move(held.call);
  entries_.erase(it);
  return std::optional<Invocation>(std::move(call));
}

Result<std::uint64_t> PayloadStore::body_received(std::string_view token,
                                                  std::string_view window_label) const {
  const Entry* entry = find(token, window_label, kHeldCall);
  if (entry == nullptr) return make_error(kUnknownToken);
  // This is also the offset at which the next slice has to start.
  return std::uint64_t{std::get<kHeldCall>(entry->content).call.body->size()};
}

void PayloadStore::forget_window(std::string_view window_label) {
  // Downloads and held calls of the window both go, finished or not.
  std::erase_if(entries_,
                [&](const auto& item) { return item.second.window_label == window_label; });
  // The count outlives the entries and only grows: removing it would return the window to page 0
  // and let an old offer match again.
  auto page = pages_.find(window_label);
  if (page == pages_.end()) {
    pages_.emplace(std::string(window_label), 1);
  } else {
    ++page->second;
  }
}

}  // namespace webshell
