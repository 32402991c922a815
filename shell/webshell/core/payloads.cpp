#include "webshell/payloads.hpp"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace webshell {

namespace {

constexpr std::size_t kDownload = 0;
constexpr std::size_t kCall = 1;
constexpr std::size_t kTokenBytes = 16;

}  // namespace

Result<std::string> random_token() {
  std::uint8_t noise[kTokenBytes];
  std::size_t filled = 0;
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
  token.reserve(2 * sizeof noise);
  for (std::uint8_t b : noise) {
    token += kHex[b >> 4];
    token += kHex[b & 15];
  }
  return token;
}

Result<std::string> PayloadStore::add(std::string window_label,
                                      std::variant<Bytes, Invocation> content) {
  auto token = random_token();
  if (!token) return token.error();
  entries_.insert_or_assign(token.value(),
                            Entry{std::move(window_label), next_sequence_++, std::move(content)});
  return token;
}

Result<std::string> PayloadStore::offer(std::string window_label, Bytes bytes) {
  // The oldest downloads of the window beyond the limit go: a page that never fetches its
  // documents does not pile them up.
  std::vector<std::pair<std::uint64_t, std::string>> waiting;
  for (const auto& [token, entry] : entries_) {
    if (entry.window_label == window_label && entry.content.index() == kDownload) {
      waiting.emplace_back(entry.sequence, token);
    }
  }
  std::sort(waiting.begin(), waiting.end());
  for (std::size_t i = 0; i + kMaxDownloadsPerWindow <= waiting.size(); ++i) {
    entries_.erase(waiting[i].second);
  }
  return add(std::move(window_label), std::move(bytes));
}

Result<PayloadStore::Entry> PayloadStore::take(std::string_view token,
                                               std::string_view window_label, std::size_t kind) {
  auto it = entries_.find(token);
  if (it == entries_.end() || it->second.content.index() != kind ||
      it->second.window_label != window_label) {
    return make_error("unknown or used transfer token");
  }
  Entry entry = std::move(it->second);
  entries_.erase(it);
  return entry;
}

Result<Bytes> PayloadStore::take_download(std::string_view token, std::string_view window_label) {
  auto entry = take(token, window_label, kDownload);
  if (!entry) return entry.error();
  return std::get<kDownload>(std::move(entry.value().content));
}

Result<std::string> PayloadStore::expect_body(Invocation call) {
  std::string label = call.window_label;
  return add(std::move(label), std::move(call));
}

Result<Invocation> PayloadStore::take_call(std::string_view token, std::string_view window_label) {
  auto entry = take(token, window_label, kCall);
  if (!entry) return entry.error();
  return std::get<kCall>(std::move(entry.value().content));
}

void PayloadStore::forget_window(std::string_view window_label) {
  std::erase_if(entries_,
                [&](const auto& item) { return item.second.window_label == window_label; });
}

}  // namespace webshell
