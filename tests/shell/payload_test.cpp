// Document transfers beside the bridge's messages: the one-time tokens of the payload store, the
// router holding a call until its bytes arrive, and which requests the origin guard lets through.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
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

TEST(PayloadStore, ADownloadIsHandedOnceToItsOwnWindowOnly) {
  PayloadStore store;
  auto token = store.offer("main", Bytes{1, 2, 3});
  ASSERT_TRUE(token);
  EXPECT_EQ(token.value().size(), 32u);
  EXPECT_EQ(token.value().find_first_not_of("0123456789abcdef"), std::string::npos);

  const std::string other_token(32, '0');
  EXPECT_FALSE(store.take_download(other_token, "main")) << "a wrong token";
  EXPECT_FALSE(store.take_download(token.value().substr(1), "main")) << "a part of the token";
  EXPECT_FALSE(store.take_download(token.value(), "about")) << "another window";
  EXPECT_FALSE(store.take_call(token.value(), "main")) << "a download is no call";

  auto bytes = store.take_download(token.value(), "main");
  ASSERT_TRUE(bytes) << "refusals above used nothing up";
  EXPECT_EQ(bytes.value(), (Bytes{1, 2, 3}));
  auto replay = store.take_download(token.value(), "main");
  ASSERT_FALSE(replay);
  EXPECT_EQ(replay.error().message, "unknown or used transfer token");
  EXPECT_EQ(store.size(), 0u);
}

TEST(PayloadStore, TokensAreDistinctAndUnfetchedDownloadsDoNotPileUp) {
  PayloadStore store;
  std::vector<std::string> tokens;
  for (std::uint8_t i = 0; i < 10; ++i) tokens.push_back(store.offer("main", Bytes{i}).value());
  EXPECT_EQ(std::set<std::string>(tokens.begin(), tokens.end()).size(), tokens.size());
  EXPECT_EQ(store.size(), PayloadStore::kMaxDownloadsPerWindow);
  EXPECT_FALSE(store.take_download(tokens[0], "main")) << "the oldest went";
  EXPECT_EQ(store.take_download(tokens[9], "main").value(), Bytes{9});

  auto call = store.expect_body(Invocation{"write_file", Json::object(), "about"});
  ASSERT_TRUE(call);
  store.forget_window("main");
  EXPECT_EQ(store.size(), 1u) << "only the other window's transfer is left";
  EXPECT_FALSE(store.take_download(call.value(), "about")) << "a call is no download";
  EXPECT_EQ(store.take_call(call.value(), "about").value().command, "write_file");
}

// The router: a call with a body is answered with a token and runs only when its bytes arrive,
// with them; a token is good once, for its own window.
class BodyCalls : public testing::Test {
 protected:
  BodyCalls()
      : router([this](webshell::App&, Invocation& call) -> std::optional<CommandReply> {
          if (call.command != "save") return std::nullopt;
          runs.push_back({call.args, call.body.value_or(Bytes{})});
          return CommandReply(Json(call.body ? call.body->size() : 0));
        }) {
    app.add_window("main");
    app.add_window("about");
  }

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

  CommandAnswer deliver(const std::string& token, Bytes body, const std::string& label = "main") {
    CommandAnswer answer = webshell::make_error("no answer");
    int answers = 0;
    router.deliver_body(app, token, label, std::move(body), [&](CommandAnswer a) {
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
  webshell::bridge::Router router;
};

TEST_F(BodyCalls, TheCallWaitsForItsBytesAndRunsOnceWithThem) {
  const Json message{
      {"op", "invoke"}, {"command", "save"}, {"args", {{"path", "/a"}}}, {"body", true}};
  auto token = send(message);
  ASSERT_TRUE(token);
  ASSERT_TRUE(token.value().is_string());
  EXPECT_TRUE(runs.empty()) << "nothing runs before the bytes arrive";

  const std::string text = token.value().get<std::string>();
  auto refused = deliver(text, Bytes{9}, "about");
  ASSERT_FALSE(refused) << "another window's page";
  EXPECT_EQ(refused.error().message, "unknown or used transfer token");
  EXPECT_FALSE(deliver(std::string(32, 'f'), Bytes{9})) << "a wrong token";
  EXPECT_TRUE(runs.empty());

  auto saved = deliver(text, Bytes{4, 5, 6});
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved.value(), Json(3));
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].args, (Json{{"path", "/a"}}));
  EXPECT_EQ(runs[0].body, (Bytes{4, 5, 6}));

  EXPECT_FALSE(deliver(text, Bytes{7})) << "a replayed token";
  EXPECT_EQ(runs.size(), 1u);

  // Without the flag the call runs at once, without a body.
  auto plain = send(Json{{"op", "invoke"}, {"command", "save"}, {"args", Json::object()}});
  EXPECT_EQ(plain.value(), Json(0));
  // A body sent for a command that does not exist is answered as any unknown command.
  auto unknown = send(Json{{"op", "invoke"}, {"command", "nope"}, {"body", true}});
  auto answer = deliver(unknown.value().get<std::string>(), Bytes{1});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().message, "command nope not found");
}

TEST(ReplyEnvelope, BytesTravelAsAToken) {
  EXPECT_EQ(webshell::bridge::bytes_envelope("0123abcd"), R"({"bytes":"0123abcd","ok":true})");
}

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
