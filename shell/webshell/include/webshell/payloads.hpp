// Bytes that cross between a page and the shell outside the JSON messages: a document read for
// the page, or a document the page sends to a command. Each transfer is named by a one-time
// token (128 random bits) bound to the window whose page it belongs to; the backend serves and
// takes the bytes on its own URI scheme (see docs/bridge.md), asking this store whether a token
// is good. Platform-neutral; used on the run loop only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "webshell/app.hpp"
#include "webshell/result.hpp"

namespace webshell {

using Bytes = std::vector<std::uint8_t>;

class PayloadStore {
 public:
  // A window keeps at most this many downloads nobody fetched; a newer one drops the oldest.
  static constexpr std::size_t kMaxDownloadsPerWindow = 4;

  // Keeps `bytes` for the page of `window_label` to fetch once; answers the token.
  Result<std::string> offer(std::string window_label, Bytes bytes);
  // The bytes of a download, handed over once. A token that is unknown, already used, not a
  // download or not the calling window's is refused (and a wrong window's try uses nothing up).
  Result<Bytes> take_download(std::string_view token, std::string_view window_label);

  // Holds a command call until its body arrives; answers the token the body is sent with.
  Result<std::string> expect_body(Invocation call);
  // The held call, once, for the body sent with `token` by the page of `window_label`; refused
  // as take_download refuses.
  Result<Invocation> take_call(std::string_view token, std::string_view window_label);

  // Drops everything held for a window (its page went away).
  void forget_window(std::string_view window_label);

  std::size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    std::string window_label;
    std::uint64_t sequence;
    std::variant<Bytes, Invocation> content;
  };
  Result<std::string> add(std::string window_label, std::variant<Bytes, Invocation> content);
  Result<Entry> take(std::string_view token, std::string_view window_label, std::size_t kind);

  std::map<std::string, Entry, std::less<>> entries_;
  std::uint64_t next_sequence_ = 0;
};

// A fresh token: 32 lowercase hex digits from the system's random source.
Result<std::string> random_token();

}  // namespace webshell
