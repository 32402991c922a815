// libFuzzer target for the document transfers: the parsing of a transfer request's path, and
// random sequences of the payload store's operations (offer, download slices, held calls and
// their body slices, a window's page going) with random tokens, windows, offsets and lengths,
// checked against a plain model of the rules: a path parses only in its one written form; a
// token is never served to another window; a download's slices are the offered bytes, in order,
// each once; a held call comes out once, with exactly the bytes sent, when its last slice is in;
// a refused operation changes nothing.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "webshell/payloads.hpp"

namespace {

using webshell::Bytes;
using webshell::PayloadStore;

// Fails the run: a rule of the store was broken.
[[noreturn]] void broken() { std::abort(); }

constexpr const char* kWindows[] = {"main", "about", "other"};

struct ModelDownload {
  std::string window;
  Bytes bytes;
  std::size_t sent = 0;
};

struct ModelCall {
  std::string window;
  std::string command;
  std::uint64_t size = 0;
  Bytes received;
};

class Model {
 public:
  explicit Model(std::size_t slice_bytes) : slice_bytes_(slice_bytes) {}

  void add_download(const std::string& token, ModelDownload download) {
    evict(download.window, downloads_order_);
    downloads_order_[download.window].push_back(token);
    downloads_[token] = std::move(download);
  }
  void add_call(const std::string& token, ModelCall call) {
    evict(call.window, calls_order_);
    calls_order_[call.window].push_back(token);
    calls_[token] = std::move(call);
  }
  void forget(const std::string& window) {
    for (const auto& token : downloads_order_[window]) downloads_.erase(token);
    for (const auto& token : calls_order_[window]) calls_.erase(token);
    downloads_order_.erase(window);
    calls_order_.erase(window);
  }
  void drop_download(const std::string& token) {
    auto& order = downloads_order_[downloads_.at(token).window];
    order.erase(std::find(order.begin(), order.end(), token));
    downloads_.erase(token);
  }
  void drop_call(const std::string& token) {
    auto& order = calls_order_[calls_.at(token).window];
    order.erase(std::find(order.begin(), order.end(), token));
    calls_.erase(token);
  }

  std::size_t size() const { return downloads_.size() + calls_.size(); }
  std::size_t slice_bytes() const { return slice_bytes_; }
  std::map<std::string, ModelDownload> downloads_;
  std::map<std::string, ModelCall> calls_;

 private:
  using Order = std::map<std::string, std::deque<std::string>>;
  void evict(const std::string& window, Order& order) {
    auto& tokens = order[window];
    while (tokens.size() >= PayloadStore::kMaxTransfersPerWindow) {
      downloads_.erase(tokens.front());
      calls_.erase(tokens.front());
      tokens.pop_front();
    }
  }
  std::size_t slice_bytes_;
  Order downloads_order_;
  Order calls_order_;
};

// A path parses only when it is exactly "<token>/<offset>" written the one way the page writes
// it.
void check_path(const std::string& path) {
  auto address = webshell::parse_slice_address(path);
  if (!address) return;
  if (std::string(address->token) + "/" + std::to_string(address->offset) != path) broken();
}

// A token to try: one the store gave out (maybe altered by one character), or any text.
std::string pick_token(FuzzedDataProvider& input, const std::vector<std::string>& known) {
  const int how = input.ConsumeIntegralInRange(0, 3);
  if (how == 3 || known.empty()) return input.ConsumeRandomLengthString(40);
  std::string token = known[input.ConsumeIntegralInRange<std::size_t>(0, known.size() - 1)];
  if (how == 2) {
    token[input.ConsumeIntegralInRange<std::size_t>(0, token.size() - 1)] =
        input.ConsumeIntegral<char>();
  }
  return token;
}

// An offset near the interesting ones (the next, one slice off, past the end) or any.
std::uint64_t pick_offset(FuzzedDataProvider& input, std::uint64_t next, std::size_t slice) {
  switch (input.ConsumeIntegralInRange(0, 4)) {
    case 0:
    case 1:
      return next;
    case 2:
      return next + slice;
    case 3:
      return next >= slice ? next - slice : 0;
    default:
      return input.ConsumeIntegral<std::uint64_t>();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::size_t slice_bytes = input.ConsumeIntegralInRange<std::size_t>(1, 16);
  PayloadStore store(slice_bytes);
  Model model(slice_bytes);
  std::vector<std::string> known;

  while (input.remaining_bytes() > 0) {
    const std::string window = kWindows[input.ConsumeIntegralInRange(0, 2)];
    switch (input.ConsumeIntegralInRange(0, 6)) {
      case 0: {  // a path of a transfer request
        check_path(input.ConsumeRandomLengthString(64));
        if (!known.empty()) {
          const std::string& token =
              known[input.ConsumeIntegralInRange<std::size_t>(0, known.size() - 1)];
          check_path(token + "/" + std::to_string(input.ConsumeIntegral<std::uint64_t>()));
        }
        break;
      }
      case 1: {  // a command answers bytes, for the current page or one that has gone
        const bool stale = input.ConsumeBool();
        const std::uint64_t page = store.page_of(window) - (stale ? 1 : 0);
        Bytes bytes = input.ConsumeBytes<std::uint8_t>(input.ConsumeIntegralInRange(0, 64));
        auto ticket = store.offer(window, page, bytes);
        if (stale && store.page_of(window) != page) {
          if (ticket) broken();
          break;
        }
        if (!ticket || ticket.value().size != bytes.size()) broken();
        if (model.downloads_.count(ticket.value().token) ||
            model.calls_.count(ticket.value().token)) {
          broken();  // a token given out twice
        }
        known.push_back(ticket.value().token);
        model.add_download(ticket.value().token, ModelDownload{window, std::move(bytes), 0});
        break;
      }
      case 2: {  // the page fetches a slice
        const std::string token = pick_token(input, known);
        auto it = model.downloads_.find(token);
        const std::uint64_t next = it == model.downloads_.end() ? 0 : it->second.sent;
        const std::uint64_t offset = pick_offset(input, next, slice_bytes);
        auto slice = store.download_slice(token, window, offset);
        const bool good =
            it != model.downloads_.end() && it->second.window == window && offset == next;
        if (slice.ok() != good) broken();
        if (!good) break;
        const Bytes& bytes = it->second.bytes;
        const std::size_t length = std::min(slice_bytes, bytes.size() - next);
        if (slice.value().length != length || slice.value().offset != next) broken();
        if (!std::equal(slice.value().data(), slice.value().data() + length,
                        bytes.begin() + next)) {
          broken();  // not the bytes offered
        }
        if (slice.value().last != (next + length == bytes.size())) broken();
        it->second.sent += length;
        if (slice.value().last) model.drop_download(token);
        break;
      }
      case 3: {  // a call announces its body
        // Small bodies, or one past what the shell takes (a size in between would only
        // reserve address space the run never fills).
        const std::uint64_t body = input.ConsumeBool()
                                       ? input.ConsumeIntegralInRange<std::uint64_t>(0, 64)
                                       : input.ConsumeIntegralInRange<std::uint64_t>(
                                             PayloadStore::kMaxBodyBytes + 1, UINT64_MAX);
        std::string command = input.ConsumeRandomLengthString(8);
        auto token = store.expect_body(
            webshell::Invocation{command, webshell::Json::object(), window, std::nullopt}, body);
        if (body > PayloadStore::kMaxBodyBytes) {
          if (token) broken();
          break;
        }
        if (!token) broken();
        if (model.downloads_.count(token.value()) || model.calls_.count(token.value())) broken();
        known.push_back(token.value());
        model.add_call(token.value(), ModelCall{window, std::move(command), body, {}});
        break;
      }
      case 4: {  // the page sends a slice of a body
        const std::string token = pick_token(input, known);
        auto it = model.calls_.find(token);
        const std::uint64_t next = it == model.calls_.end() ? 0 : it->second.received.size();
        const std::uint64_t offset = pick_offset(input, next, slice_bytes);
        Bytes slice = input.ConsumeBytes<std::uint8_t>(
            input.ConsumeIntegralInRange<std::size_t>(0, slice_bytes + 2));
        const bool good = it != model.calls_.end() && it->second.window == window &&
                          offset == next && slice.size() <= slice_bytes &&
                          slice.size() <= it->second.size - next &&
                          (!slice.empty() || it->second.size == 0);
        const bool in_place =
            it != model.calls_.end() && it->second.window == window && offset == next;
        auto room = store.body_slice_room(token, window, offset);
        if (room.ok() != in_place) broken();
        if (in_place &&
            room.value() != std::min<std::uint64_t>(slice_bytes, it->second.size - next)) {
          broken();
        }
        if (store.check_body_slice(token, window, offset, slice.size()).ok() != good) broken();
        const std::size_t before = store.size();
        auto added = store.add_body_slice(token, window, offset, slice);
        if (added.ok() != good) broken();
        if (!good) {
          if (store.size() != before) broken();
          if (it != model.calls_.end() &&
              store.body_received(token, it->second.window).value() != next) {
            broken();  // a refused slice changed the body
          }
          break;
        }
        ModelCall& call = it->second;
        call.received.insert(call.received.end(), slice.begin(), slice.end());
        const bool complete = call.received.size() == call.size;
        if (added.value().has_value() != complete) broken();
        if (!complete) break;
        const webshell::Invocation& out = *added.value();
        if (out.command != call.command || out.window_label != window || !out.body ||
            *out.body != call.received) {
          broken();  // not the call held, or not the bytes sent
        }
        model.drop_call(token);
        break;
      }
      case 5: {  // the window's page goes
        const std::uint64_t page = store.page_of(window);
        store.forget_window(window);
        if (store.page_of(window) == page) broken();
        model.forget(window);
        break;
      }
      default: {  // what the store still holds agrees with the model
        for (const auto& [token, call] : model.calls_) {
          auto received = store.body_received(token, call.window);
          if (!received || received.value() != call.received.size()) broken();
          for (const char* other : kWindows) {
            if (other != call.window && store.body_received(token, other)) broken();
          }
        }
        break;
      }
    }
    if (store.size() != model.size()) broken();
  }
  return 0;
}
