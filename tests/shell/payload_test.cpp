// Document transfers beside the bridge's messages: the paths of their slices, the slice rules of
// the payload store (in order, once, for their own window and page only), the router holding a
// call until its last slice arrives, and which requests the origin guard lets through.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "fake_app.hpp"
#include "origin_guard.hpp"
#include "webshell/bridge.hpp"
#include "webshell/payloads.hpp"

namespace {

using lumipen_test::FakeApp;
using webshell::Bytes;
using webshell::CommandAnswer;
using webshell::CommandReply;
using webshell::Invocation;
using webshell::Json;
using webshell::PayloadStore;

// An address has one accepted spelling: 32 lowercase hex digits, one slash, then decimal digits
// with no sign, space, prefix or leading zero. Offsets use the full 64-bit range, so
// 18446744073709551615 parses while the next number is refused instead of wrapping round to 0.
TEST(SliceAddress, OnlyATokenAndAPlainDecimalOffsetAreAnAddress) {
  const std::string token = "0123456789abcdef0123456789abcdef";
  const struct {
    std::string path;
    std::optional<std::uint64_t> offset;  // nullopt: not an address
  } cases[] = {
      {token + "/0", 0},
      {token + "/4194304", 4194304},
      {token + "/18446744073709551615", 18446744073709551615ull},
      {token + "/18446744073709551616", std::nullopt},  // past 64 bits
      {token + "/00", std::nullopt},
      {token + "/01", std::nullopt},
      {token + "/-1", std::nullopt},
      {token + "/+1", std::nullopt},
      {token + "/1 ", std::nullopt},
      {token + "/0x10", std::nullopt},
      {token + "/", std::nullopt},
      {token + "/1/2", std::nullopt},
      {token, std::nullopt},
      {token.substr(1) + "/0", std::nullopt},
      {token + "0/0", std::nullopt},
      {"0123456789ABCDEF0123456789abcdef/0", std::nullopt},
      {"0123456789abcdeg0123456789abcdef/0", std::nullopt},
      {"/0", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto address = webshell::parse_slice_address(c.path);
    // Stops the test on a mismatch, so that below this line an address that parsed also has an
    // expected offset to dereference.
    ASSERT_EQ(address.has_value(), c.offset.has_value()) << c.path;
    if (!address) continue;
    EXPECT_EQ(address->token, token) << c.path;
    EXPECT_EQ(address->offset, *c.offset) << c.path;
  }
}

// A small slice size so that a few bytes make several slices.
constexpr std::size_t kSlice = 4;

// Byte i is i * 7 + 3 modulo 256, so six bytes are 3, 10, 17, 24, 31, 38. No value repeats within
// 256 bytes, which makes a slice cut at the wrong place in a short document show up as a mismatch.
Bytes numbered(std::size_t size) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return bytes;
}

std::string token_of(const webshell::Result<std::string>& token) { return token.value(); }

// Ten bytes in slices of four give offsets 0, 4 and 8 with lengths 4, 4 and 2. The refused
// requests are mixed in between to prove that a refusal neither moves the next offset nor ends the
// transfer.
TEST(PayloadStore, ADownloadIsServedSliceBySliceInOrderToItsOwnWindowOnly) {
  PayloadStore store(kSlice);
  const Bytes document = numbered(10);  // two whole slices and a part
  // The page number says which load of the window asked for the bytes. Reading it from page_of
  // makes this offer belong to the current page.
  auto ticket = store.offer("main", store.page_of("main"), document);
  ASSERT_TRUE(ticket);
  const std::string token = ticket.value().token;
  EXPECT_EQ(ticket.value().size, 10u);
  EXPECT_EQ(token.size(), 32u);
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);

  // Each step: who asks for which offset, and what comes back (empty: refused).
  const struct {
    const char* what;
    std::string token;
    const char* window;
    std::uint64_t offset;
    // Empty can stand for a refusal only because no step here expects an empty slice to be served;
    // the empty download has its own test below.
    Bytes served;
    bool last;
  } steps[] = {
      {"a wrong token", std::string(32, '0'), "main", 0, {}, false},
      {"another window", token, "about", 0, {}, false},
      {"a slice ahead of the next", token, "main", 4, {}, false},
      {"past the end", token, "main", 40, {}, false},
      {"the first slice", token, "main", 0, Bytes(document.begin(), document.begin() + 4), false},
      {"the first slice again", token, "main", 0, {}, false},
      {"another window, in the middle", token, "about", 4, {}, false},
      {"the second slice", token, "main", 4, Bytes(document.begin() + 4, document.begin() + 8),
       false},
      {"an offset inside the next slice", token, "main", 9, {}, false},
      {"the last slice, shorter", token, "main", 8, Bytes(document.begin() + 8, document.end()),
       true},
      {"after the last slice", token, "main", 10, {}, false},
      {"a slice once more after the end", token, "main", 8, {}, false},
  };
  // The steps share one store, so their order matters. Once offset 0 has been served only 4 is
  // accepted, which is why both 0 and 9 are refused before the third slice.
  for (const auto& step : steps) {
    auto slice = store.download_slice(step.token, step.window, step.offset);
    if (step.served.empty()) {
      EXPECT_FALSE(slice) << step.what;
      continue;
    }
    ASSERT_TRUE(slice) << step.what << ": " << slice.error().message;
    EXPECT_EQ(Bytes(slice.value().data(), slice.value().data() + slice.value().length), step.served)
        << step.what;
    EXPECT_EQ(slice.value().last, step.last) << step.what;
  }
  EXPECT_EQ(store.size(), 0u) << "the download went with its last slice";
  // A finished token gets the general message for unknown tokens, so the store keeps no record of
  // completed transfers that a caller could tell apart.
  EXPECT_EQ(store.download_slice(token, "main", 0).error().message,
            "unknown or used transfer token");
}

TEST(PayloadStore, ASliceSharesTheDocumentAndOutlivesTheStore) {
  const std::uint8_t* kept = nullptr;
  // Declared outside the block so that it outlives the store. It starts as an error, so only a
  // slice really served can pass the check below.
  webshell::Result<webshell::DownloadSlice> slice = webshell::make_error("none");
  {
    PayloadStore store(kSlice);
    Bytes document = numbered(6);
    auto ticket = store.offer("main", 0, std::move(document));
    // Slices are served in order, so offset 0 has to be fetched before offset 4 can be. This slice
    // itself is dropped.
    ASSERT_TRUE(store.download_slice(ticket.value().token, "main", 0));
    slice = store.download_slice(ticket.value().token, "main", 4);
    ASSERT_TRUE(slice);
    kept = slice.value().document->data();
  }
  // The store is gone by now and the slice alone keeps the document alive. An equal address, base
  // plus offset 4, shows that no bytes were copied on the way.
  EXPECT_EQ(slice.value().data(), kept + 4) << "served from the document itself, not a copy";
  // Bytes 4 and 5 of the document: 4 * 7 + 3 = 31 and 5 * 7 + 3 = 38.
  EXPECT_EQ(Bytes(slice.value().data(), slice.value().data() + 2), (Bytes{31, 38}));
}

// Even with no bytes there is one slice to fetch, at offset 0, and fetching it is what releases
// the transfer. The refused request at offset 1 must leave it available.
TEST(PayloadStore, AnEmptyDownloadIsOneEmptyLastSlice) {
  PayloadStore store(kSlice);
  auto ticket = store.offer("main", 0, Bytes{});
  EXPECT_EQ(ticket.value().size, 0u);
  EXPECT_FALSE(store.download_slice(ticket.value().token, "main", 1));
  auto slice = store.download_slice(ticket.value().token, "main", 0);
  ASSERT_TRUE(slice);
  EXPECT_EQ(slice.value().length, 0u);
  EXPECT_TRUE(slice.value().last);
  EXPECT_EQ(store.size(), 0u);
}

// expect_body parks the call and hands out a token, and add_body_slice then collects the bytes.
// Its result has two layers: an error for a refused slice, otherwise an optional that stays empty
// until the announced size is reached and then holds the call with its body filled in.
TEST(PayloadStore, ABodyIsTakenSliceBySliceAndTheCallComesOutWithTheLast) {
  PayloadStore store(kSlice);
  auto token =
      store.expect_body(Invocation{"write_file", Json{{"path", "/a"}}, "main", std::nullopt}, 10);
  ASSERT_TRUE(token);
  const std::string t = token.value();
  const Bytes document = numbered(10);
  // Views the half-open range [from, to) of the document without copying, so part(3, 7) is four
  // bytes.
  auto part = [&](std::size_t from, std::size_t to) {
    return std::span<const std::uint8_t>(document.data() + from, to - from);
  };
  const Bytes too_long(kSlice + 1, 1);
  const struct {
    const char* what;
    std::string token;
    const char* window;
    std::uint64_t offset;
    std::span<const std::uint8_t> slice;
    const char* refusal;  // nullptr: taken
  } steps[] = {
      {"a wrong token", std::string(32, 'f'), "main", 0, part(0, 4),
       "unknown or used transfer token"},
      {"another window", t, "about", 0, part(0, 4), "unknown or used transfer token"},
      {"ahead of the next", t, "main", 4, part(4, 8),
       "slice at offset 4 refused: the next one starts at 0"},
      {"longer than a slice", t, "main", 0, too_long,
       "slice of 5 bytes refused: at most 4 at a time"},
      {"empty", t, "main", 0, part(0, 0), "an empty slice refused"},
      {"the first slice, short", t, "main", 0, part(0, 3), nullptr},
      {"the same slice again", t, "main", 0, part(0, 3),
       "slice at offset 0 refused: the next one starts at 3"},
      {"the next slice", t, "main", 3, part(3, 7), nullptr},
      {"past the end", t, "main", 7, Bytes(4, 0),
       "slice of 4 bytes at offset 7 refused: the body has 10 bytes"},
  };
  // Upload slices may be shorter than the limit: after three bytes the next one starts at 3, not
  // at 4. The accepted steps bring the count to 3 and then 7.
  for (const auto& step : steps) {
    // Always asks about the real token t, even when the step uses a wrong one, because a refused
    // step must not change the genuine transfer either.
    const auto before = store.body_received(t, "main").value();
    // The check gets only the slice's size, not its bytes, and must agree with the add word for
    // word. It may not advance the transfer, or the add that follows at the same offset would be
    // refused.
    auto checked = store.check_body_slice(step.token, step.window, step.offset, step.slice.size());
    auto added = store.add_body_slice(step.token, step.window, step.offset, step.slice);
    if (step.refusal == nullptr) {
      EXPECT_TRUE(checked) << step.what;
      ASSERT_TRUE(added) << step.what << ": " << added.error().message;
      EXPECT_FALSE(added.value()) << step.what << ": not the last slice";
      EXPECT_EQ(store.body_received(t, "main").value(), before + step.slice.size());
      continue;
    }
    ASSERT_FALSE(checked) << step.what;
    EXPECT_EQ(checked.error().message, step.refusal) << step.what;
    ASSERT_FALSE(added) << step.what;
    EXPECT_EQ(added.error().message, step.refusal) << step.what;
    EXPECT_EQ(store.body_received(t, "main").value(), before) << step.what << " changed nothing";
  }
  // Seven bytes are in, so these three complete the announced ten and release the call.
  auto last = store.add_body_slice(t, "main", 7, part(7, 10));
  ASSERT_TRUE(last);
  ASSERT_TRUE(last.value());
  EXPECT_EQ(last.value()->command, "write_file");
  EXPECT_EQ(last.value()->args, (Json{{"path", "/a"}}));
  EXPECT_EQ(last.value()->body, document);
  EXPECT_EQ(store.size(), 0u);
  EXPECT_FALSE(store.add_body_slice(t, "main", 10, part(0, 1))) << "after the transfer ended";

  // An empty body is one empty slice; a body larger than the shell takes is refused at once.
  auto empty = store.expect_body(Invocation{"write_file", Json::object(), "main", std::nullopt}, 0);
  // An empty slice was refused above while ten bytes were awaited. Here it is the whole body, so
  // it completes the call, whose body is then present but empty.
  auto whole = store.add_body_slice(empty.value(), "main", 0, {});
  ASSERT_TRUE(whole && whole.value());
  EXPECT_EQ(whole.value()->body, Bytes{});
  EXPECT_FALSE(store.expect_body(Invocation{"write_file", Json::object(), "main", std::nullopt},
                                 PayloadStore::kMaxBodyBytes + 1));
}

// Covers the two ways a transfer ends without being finished: newer ones of the same kind and
// window push it out, or its window's page goes away.
TEST(PayloadStore, TransfersGoWithTheirPageAndDoNotPileUp) {
  PayloadStore store(kSlice);
  std::vector<std::string> tokens;
  for (std::uint8_t i = 0; i < 10; ++i) {
    tokens.push_back(store.offer("main", 0, Bytes{i}).value().token);
  }
  EXPECT_EQ(std::set<std::string>(tokens.begin(), tokens.end()).size(), tokens.size());
  EXPECT_EQ(store.size(), PayloadStore::kMaxTransfersPerWindow);
  EXPECT_FALSE(store.download_slice(tokens[0], "main", 0)) << "the oldest went";
  // One byte fits in one slice, so this finishes the newest download and frees its place, which
  // the count below relies on.
  ASSERT_TRUE(store.download_slice(tokens[9], "main", 0));

  std::vector<std::string> calls;
  for (int i = 0; i < 6; ++i) {
    calls.push_back(
        token_of(store.expect_body(Invocation{"c", Json::object(), "main", std::nullopt}, 1)));
  }
  EXPECT_FALSE(store.body_received(calls[1], "main")) << "the oldest held calls went";
  EXPECT_TRUE(store.body_received(calls[5], "main"));
  // Downloads and held calls are limited separately: a full set of calls, plus a full set of
  // downloads less the one just served. With a shared limit the calls would have pushed the
  // downloads out.
  EXPECT_EQ(store.size(), 2 * PayloadStore::kMaxTransfersPerWindow - 1);

  auto about =
      store.expect_body(Invocation{"write_file", Json::object(), "about", std::nullopt}, 1);
  // Read before forget_window, which drops the window's downloads and held calls and also changes
  // its page number.
  const std::uint64_t old_page = store.page_of("main");
  store.forget_window("main");  // the main window's page reloaded
  EXPECT_EQ(store.size(), 1u) << "only the other window's transfer is left";
  EXPECT_NE(store.page_of("main"), old_page);
  // Bytes can be ready only after the page that wanted them was replaced. The old number makes the
  // offer fail, so nothing is kept for a page that can no longer fetch it.
  auto late = store.offer("main", old_page, Bytes{1});
  ASSERT_FALSE(late) << "bytes the old page asked for, arriving after it went";
  EXPECT_EQ(late.error().message, "the page that asked for these bytes has gone");
  EXPECT_EQ(store.size(), 1u);
  EXPECT_TRUE(store.offer("main", store.page_of("main"), Bytes{1})) << "the new page's own";
  // Tokens of the two directions are not interchangeable. The wrong use also leaves the held call
  // intact, as its single byte still completes it on the next line.
  EXPECT_FALSE(store.download_slice(about.value(), "about", 0)) << "a call is no download";
  EXPECT_TRUE(store.add_body_slice(about.value(), "about", 0, Bytes{1}).value());
}

// The router: a call with a body is answered with a token and runs only when its last slice
// arrives, with the whole body; a token is good for its own window only.
class BodyCalls : public testing::Test {
 protected:
  // The handler stands in for the application's commands. Returning nullopt means the command is
  // not known here, which the router turns into its "not found" answer. For "save" it records the
  // run and replies with the body's size, or 0 without a body.
  BodyCalls()
      : router([this](webshell::App&, Invocation& call) -> std::optional<CommandReply> {
          if (call.command != "save") return std::nullopt;
          runs.push_back({call.args, call.body.value_or(Bytes{})});
          return CommandReply(Json(call.body ? call.body->size() : 0));
        }) {
    app.add_window("main");
    app.add_window("about");
  }

  // Passes one message through the router and returns its answer. The callback must have run,
  // exactly once, by the time handle returns. The starting error keeps a missing answer from
  // looking like a success.
  CommandAnswer send(const Json& message, const std::string& label = "main") {
    CommandAnswer answer = webshell::make_error("no answer");
    int answers = 0;
    router.handle(app, label, message.dump(), [&](CommandAnswer a) {
      answer = std::move(a);
      ++answers;
    });
    EXPECT_EQ(answers, 1);
    return answer;
  }

  // The counterpart of send for one body slice, with the same rule of exactly one answer before
  // the call returns. Slices that do not complete the body are answered too.
  CommandAnswer deliver(const std::string& token, std::uint64_t offset, Bytes slice,
                        const std::string& label = "main") {
    CommandAnswer answer = webshell::make_error("no answer");
    int answers = 0;
    router.deliver_slice(app, token, label, offset, slice, [&](CommandAnswer a) {
      answer = std::move(a);
      ++answers;
    });
    EXPECT_EQ(answers, 1);
    return answer;
  }

  struct Run {
    Json args;
    Bytes body;
  };
  FakeApp app;
  std::vector<Run> runs;
  // Declared after runs, so the list its handler writes to is constructed before the router and
  // destroyed after it.
  webshell::bridge::Router router;
};

// The document is two full slices and five bytes, so it takes three deliveries whatever slice size
// the router uses.
TEST_F(BodyCalls, TheCallWaitsForItsLastSliceAndRunsOnceWithTheWholeBody) {
  const std::size_t slice = router.payloads().slice_bytes();
  const Bytes document = numbered(2 * slice + 5);
  // The message carries only the body's size; the bytes follow through deliver under the token
  // that answers it.
  const Json message{
      {"op", "invoke"}, {"command", "save"}, {"args", {{"path", "/a"}}}, {"body", document.size()}};
  auto token = send(message);
  ASSERT_TRUE(token);
  ASSERT_TRUE(token.value().is_string());
  const std::string text = token.value().get<std::string>();

  auto refused = deliver(text, 0, Bytes(document.begin(), document.begin() + slice), "about");
  ASSERT_FALSE(refused) << "another window's page";
  EXPECT_EQ(refused.error().message, "unknown or used transfer token");
  EXPECT_FALSE(deliver(std::string(32, 'f'), 0, Bytes{9})) << "a wrong token";

  // "received" is the running total, not the length of this slice: slice after the first round, 2
  // * slice after the second. Starting at 0 also shows that the two refusals above took nothing.
  for (std::size_t offset = 0; offset < 2 * slice; offset += slice) {
    auto in =
        deliver(text, offset, Bytes(document.begin() + offset, document.begin() + offset + slice));
    ASSERT_TRUE(in);
    EXPECT_EQ(in.value(), (Json{{"received", offset + slice}}));
    EXPECT_TRUE(runs.empty()) << "nothing runs before the last slice";
  }
  // The transfer now expects offset 2 * slice. Had these zeros been taken, the comparison with the
  // document below would fail.
  EXPECT_FALSE(deliver(text, slice, Bytes(slice, 0))) << "a repeated slice";
  // The slice that completes the body is answered with the command's own reply, here the body's
  // size, instead of a "received" count.
  auto saved = deliver(text, 2 * slice, Bytes(document.begin() + 2 * slice, document.end()));
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved.value(), Json(document.size()));
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].args, (Json{{"path", "/a"}}));
  EXPECT_EQ(runs[0].body, document);
  EXPECT_FALSE(deliver(text, 2 * slice + 5, Bytes{7})) << "after the transfer ended";
  EXPECT_EQ(runs.size(), 1u);
}

TEST_F(BodyCalls, TheBodySizeIsAWholeNumberOfBytes) {
  // Without a size the call runs at once, without a body.
  EXPECT_EQ(send(Json{{"op", "invoke"}, {"command", "save"}, {"args", Json::object()}}).value(),
            Json(0));
  // A null size counts as no size, so this too runs at once.
  EXPECT_EQ(send(Json{{"op", "invoke"}, {"command", "save"}, {"body", nullptr}}).value(), Json(0));
  // Nothing is converted: a boolean, a negative number, a fraction, a numeric string and an array
  // are all refused when announced, before any token is handed out.
  for (const Json& size : {Json(true), Json(-1), Json(1.5), Json("10"), Json::array()}) {
    auto answer = send(Json{{"op", "invoke"}, {"command", "save"}, {"body", size}});
    ASSERT_FALSE(answer) << size;
    EXPECT_EQ(answer.error().message,
              "command save: the body's size must be a whole number of bytes");
  }
  EXPECT_EQ(runs.size(), 2u) << "only the calls without a body ran";
  // A body sent for a command that does not exist is answered as any unknown command.
  auto unknown = send(Json{{"op", "invoke"}, {"command", "nope"}, {"body", 1}});
  // No body limit is set in this test, so even an unknown command gets a token. It is found to be
  // unknown only once its single byte completes the body and the handler declines it.
  auto answer = deliver(unknown.value().get<std::string>(), 0, Bytes{1});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().message, "command nope not found");
}

// With the application's limits set, an announced body is refused before anything is kept for
// it when the command takes fewer bytes, or none, or does not exist.
TEST_F(BodyCalls, AnAnnouncedBodyIsBoundedByItsCommandsOwnLimit) {
  // The callback returns the most bytes a command takes: 0 means it takes no body, and nullopt
  // that there is no such command.
  router.set_body_limit([](std::string_view name) -> std::optional<std::uint64_t> {
    if (name == "save") return 10;
    if (name == "title") return 0;
    return std::nullopt;
  });
  // A size equal to the limit is accepted, and the string in the answer is the transfer token. One
  // byte more is the first refusal below.
  EXPECT_TRUE(send(Json{{"op", "invoke"}, {"command", "save"}, {"body", 10}}).value().is_string());
  const struct {
    const char* command;
    int size;
    const char* error;
  } refusals[] = {
      {"save", 11, "command save: a body of 11 bytes is more than it takes (10)"},
      {"title", 1, "command title: a body of 1 bytes is more than it takes (0)"},
      {"nope", 1, "command nope not found"},
  };
  for (const auto& r : refusals) {
    auto answer = send(Json{{"op", "invoke"}, {"command", r.command}, {"body", r.size}});
    ASSERT_FALSE(answer) << r.command;
    EXPECT_EQ(answer.error().message, r.error);
  }
  // The accepted "save" has not run either, since none of its ten bytes were delivered.
  EXPECT_TRUE(runs.empty());
}

// Compares the exact text, so key order counts as well. The "bytes" field holds the transfer
// token, not the data, which the page fetches separately.
TEST(ReplyEnvelope, BytesTravelAsATokenAndASize) {
  EXPECT_EQ(webshell::bridge::bytes_envelope({"0123abcd", 5}),
            R"({"bytes":"0123abcd","ok":true,"size":5})");
}

// Two conditions must hold: the page is one of the app's own, and the Origin, if there is one,
// equals the app's origin exactly. An empty Origin is not the same as an absent one and is
// refused. about:blank may be navigated to but may not request payloads.
TEST(OriginGuard, PayloadRequestsOnlyFromOwnPagesWithoutAForeignOrigin) {
  const webshell::gtk::OriginGuard guard("app");
  const struct {
    const char* page;
    std::optional<std::string_view> origin;
    bool allowed;
  } cases[] = {
      {"app://localhost/index.html", std::nullopt, true},
      {"app://localhost/index.html", "app://localhost", true},
      {"app://localhost/index.html", "null", false},
      {"app://localhost/index.html", "https://example.com", false},
      {"app://localhost/index.html", "app://localhost.evil", false},
      {"app://localhost/index.html", "", false},
      {"https://example.com/", std::nullopt, false},
      {"https://example.com/", "app://localhost", false},
      {"about:blank", std::nullopt, false},
      {"app://localhost.evil/index.html", std::nullopt, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(guard.allows_payload_request(c.page, c.origin), c.allowed)
        << c.page << " / " << (c.origin ? std::string(*c.origin) : "(no Origin)");
  }
}

}  // namespace
