// Bytes that cross between a page and the shell outside the JSON messages: a document read for
// the page, or a document the page sends to a command. Each transfer is named by a one-time
// token (128 random bits) bound to the window whose page it belongs to, and moves in slices,
// one request each, so that the page's web process can paint between them; the backend serves
// and takes the slices on its own URI scheme (see docs/bridge.md), asking this store whether a
// slice is good. Platform-neutral; used on the run loop only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "webshell/app.hpp"
#include "webshell/result.hpp"

namespace webshell {

using Bytes = std::vector<std::uint8_t>;

// The path on the application's own origin under which the slices travel:
// <origin>/.webshell/payload/<token>/<offset>. The page's script and the backend both use it.
inline constexpr std::string_view kPayloadPath = "/.webshell/payload/";

// Where a transfer request points: "<token>/<offset>", the part of the path after the payload
// prefix. The token is 32 lowercase hex digits, the offset a decimal byte offset written
// without leading zeros.
struct SliceAddress {
  std::string_view token;
  std::uint64_t offset = 0;
};
std::optional<SliceAddress> parse_slice_address(std::string_view path);

// One slice of a download, to be served as it is: it shares the document's buffer with the
// store, so no byte is copied and the buffer lives until the last slice is sent.
struct DownloadSlice {
  std::shared_ptr<const Bytes> document;
  std::size_t offset = 0;
  std::size_t length = 0;
  bool last = false;
  const std::uint8_t* data() const { return document->data() + offset; }
};

// A download waiting to be fetched: its token and size in bytes.
struct DownloadTicket {
  std::string token;
  std::uint64_t size = 0;
};

class PayloadStore {
 public:
  // A slice is at most this long: a download is served in slices of exactly this size (the
  // last one shorter), an upload's slices may be shorter.
  static const std::size_t kSliceBytes;
  // The largest body a call may announce.
  static constexpr std::uint64_t kMaxBodyBytes = std::uint64_t{1} << 31;
  // A window keeps at most this many transfers of each kind (downloads, calls waiting for
  // their bytes); a newer one drops the oldest.
  static constexpr std::size_t kMaxTransfersPerWindow = 4;

  explicit PayloadStore(std::size_t slice_bytes = kSliceBytes);
  std::size_t slice_bytes() const { return slice_bytes_; }

  // The number of the page a window shows now: it changes whenever the window's page goes
  // (forget_window). A transfer is made for the page that asked for it.
  std::uint64_t page_of(std::string_view window_label) const;

  // Keeps `bytes` for page `page` of `window_label` to fetch, slice by slice from offset 0.
  // Refused when that page has gone meanwhile (the bytes are dropped).
  Result<DownloadTicket> offer(std::string window_label, std::uint64_t page, Bytes bytes);
  // The slice of a download that starts at `offset`. Only the next slice in order is served;
  // the download is gone once its last slice is. A token that is unknown, used up, not a
  // download or not the calling window's, and a slice out of order, repeated or past the end,
  // are refused and change nothing.
  Result<DownloadSlice> download_slice(std::string_view token, std::string_view window_label,
                                       std::uint64_t offset);

  // Holds a command call until its body of `size` bytes has arrived; answers the token the
  // body's slices are sent with.
  Result<std::string> expect_body(Invocation call, std::uint64_t size);
  // The most bytes a slice at `offset` of the held call `token` of `window_label` may hold
  // (refused when the slice would not be the next one). Changes nothing.
  Result<std::uint64_t> body_slice_room(std::string_view token, std::string_view window_label,
                                        std::uint64_t offset) const;
  // Whether a slice of `length` bytes at `offset` is the next one of the held call `token` of
  // `window_label`: it starts where the bytes so far end, is at most slice_bytes() long, ends
  // within the body, and is empty only as the whole of an empty body. Changes nothing.
  Result<void> check_body_slice(std::string_view token, std::string_view window_label,
                                std::uint64_t offset, std::uint64_t length) const;
  // Appends a slice that check_body_slice accepts (anything else is refused and changes
  // nothing). Answers the call, with its whole body and out of the store, once the last slice
  // is in; nullopt before.
  Result<std::optional<Invocation>> add_body_slice(std::string_view token,
                                                   std::string_view window_label,
                                                   std::uint64_t offset,
                                                   std::span<const std::uint8_t> slice);
  // The bytes a held call has received so far.
  Result<std::uint64_t> body_received(std::string_view token, std::string_view window_label) const;

  // Drops everything held for a window's page (it reloaded, went to another page, or the
  // window went) and gives the window a new page number.
  void forget_window(std::string_view window_label);

  std::size_t size() const { return entries_.size(); }

 private:
  struct Download {
    std::shared_ptr<const Bytes> bytes;
    std::size_t sent = 0;
  };
  struct HeldCall {
    Invocation call;  // its body fills up slice by slice
    std::uint64_t size = 0;
  };
  struct Entry {
    std::string window_label;
    std::uint64_t sequence;
    std::variant<Download, HeldCall> content;
  };
  void make_room(std::string_view window_label, std::size_t kind);
  Result<std::string> add(std::string window_label, std::variant<Download, HeldCall> content);
  const Entry* find(std::string_view token, std::string_view window_label, std::size_t kind) const;

  std::size_t slice_bytes_;
  std::map<std::string, Entry, std::less<>> entries_;
  std::map<std::string, std::uint64_t, std::less<>> pages_;
  std::uint64_t next_sequence_ = 0;
};

// A fresh token: 32 lowercase hex digits from the system's random source.
Result<std::string> random_token();

}  // namespace webshell
