// The bridge router: page messages, the permission check before any handler, routing to the
// command handler with its "not found" answer, and the core operations.
#include "webshell/bridge.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fake_app.hpp"
#include "webkit_transport.hpp"

namespace {

using lumipen_test::FakeApp;
using webshell::CommandAnswer;
using webshell::Json;

// Each test passes raw message text through a real Router to a FakeApp and compares the JSON
// envelope that comes back. The label given to send picks the permission entry, so the same
// message can pass for one window and be refused for another. The fixture's command handler notes
// each call it gets in `calls`, which lets a test tell a refusal by the router from an answer by
// the handler. The last two tests need no router: they check answer_once and the script text that
// delivers an event.
class BridgeTest : public ::testing::Test {
 protected:
  BridgeTest()
      : router([this](webshell::App&,
                      const webshell::Invocation& call) -> std::optional<CommandAnswer> {
          // The call is noted before the command name is looked at, so unknown and throwing
          // commands leave an entry too.
          calls.push_back(call.command + " " + call.args.dump() + " from " + call.window_label);
          if (call.command == "echo") return CommandAnswer(call.args);
          if (call.command == "fail") return CommandAnswer(webshell::make_error("it failed"));
          if (call.command == "throw") throw std::runtime_error("thrown");
          return std::nullopt;
        }) {
    webshell::bridge::add_core_operations(router);
    // With its list empty, about can still invoke commands and listen for events; a label with no
    // entry at all, such as stranger, is refused even event:listen.
    app.ctx.permissions.entries = {
        {"main", true, {"window:set-title", "dialog:open"}},
        {"about", true, {}},
    };
    app.add_window("main");
    app.add_window("about");
  }

  // The answer as the page receives it (the reply envelope), and how many replies came.
  Json send(const std::string& label, const std::string& message) {
    // The callback writes to these locals by reference, so send suits only operations that answer
    // before handle returns. If no reply came, the envelope would still be empty and the parse
    // below would throw.
    int replies = 0;
    std::string envelope;
    router.handle(app, label, message, [&](CommandAnswer answer) {
      ++replies;
      envelope = webshell::bridge::reply_envelope(answer);
    });
    EXPECT_EQ(replies, 1) << message;
    return Json::parse(envelope);
  }

  // Tests compare the whole envelope with these, so an extra or missing field fails as well as a
  // wrong text.
  static Json error(const std::string& text) { return Json{{"ok", false}, {"error", text}}; }
  static Json value(const Json& v) { return Json{{"ok", true}, {"value", v}}; }

  FakeApp app;
  std::vector<std::string> calls;
  webshell::bridge::Router router;
};

TEST_F(BridgeTest, InvokeReachesTheCommandHandlerWithTheCallingWindow) {
  EXPECT_EQ(send("about", R"({"op":"invoke","command":"echo","args":{"path":"/x"}})"),
            value({{"path", "/x"}}));
  // One entry proves that the handler ran once and got the label about from the router, since the
  // message itself doesn't name a window.
  EXPECT_EQ(calls, (std::vector<std::string>{R"(echo {"path":"/x"} from about)"}));
  // Missing or null arguments are an empty object.
  EXPECT_EQ(send("main", R"({"op":"invoke","command":"echo"})"), value(Json::object()));
  EXPECT_EQ(send("main", R"({"op":"invoke","command":"echo","args":null})"), value(Json::object()));
}

TEST_F(BridgeTest, CommandAnswersAndFailures) {
  EXPECT_EQ(send("main", R"({"op":"invoke","command":"fail"})"), error("it failed"));
  // Names match exactly: Echo isn't echo, so the handler returns nullopt and the router turns that
  // into the "not found" text.
  EXPECT_EQ(send("main", R"({"op":"invoke","command":"Echo"})"), error("command Echo not found"));
  EXPECT_EQ(send("main", R"({"op":"invoke","command":"throw"})"), error("thrown"));
  // The handler would echo the array back as a value, so this error has to come from the router.
  EXPECT_EQ(send("main", R"({"op":"invoke","command":"echo","args":[1]})"),
            error("command echo: the arguments must be an object"));
}

TEST_F(BridgeTest, MalformedMessagesAreRefused) {
  // In order: empty text, text that isn't JSON, JSON that isn't an object, no op, an op that isn't
  // a string, and a command that isn't a string.
  for (const char* message : {"", "not json", "[]", R"({"command":"echo"})", R"({"op":1})",
                              R"({"op":"invoke","command":7})"}) {
    Json answer = send("main", message);
    EXPECT_FALSE(answer["ok"].get<bool>()) << message;
  }
  EXPECT_TRUE(calls.empty());
}

TEST_F(BridgeTest, PermissionIsCheckedBeforeAnyHandler) {
  // Counts the runs of the operation, because an error envelope alone wouldn't show that the
  // handler was left out.
  int ran = 0;
  router.add("dialog:open",
             [&](webshell::App&, const std::string&, const Json&, webshell::bridge::Reply reply) {
               ++ran;
               reply(Json("/picked.docx"));
             });
  EXPECT_EQ(send("about", R"({"op":"dialog:open"})"),
            error("dialog:open not allowed for window about"));
  EXPECT_EQ(send("stranger", R"({"op":"event:listen","event":"x"})"),
            error("event:listen not allowed for window stranger"));
  EXPECT_EQ(ran, 0);
  // The message refused for about now passes for main, whose list holds dialog:open.
  EXPECT_EQ(send("main", R"({"op":"dialog:open"})"), value("/picked.docx"));
  EXPECT_EQ(ran, 1);
}

TEST_F(BridgeTest, AllowedButUnimplementedOperationsSayso) {
  // The permission passes here, so the complaint about the missing title comes from the operation
  // itself.
  EXPECT_EQ(send("main", R"({"op":"window:set-title"})"),
            error("window:set-title: the title must be a string"));
  // entries[0] is main. The grant counts for the next message although the router has already
  // handled one; without it the answer would be "not allowed" rather than "not supported".
  app.ctx.permissions.entries[0].granted.push_back("webview:print");
  EXPECT_EQ(send("main", R"({"op":"webview:print"})"), error("webview:print is not supported"));
}

TEST_F(BridgeTest, SetTitleChangesTheCallingWindowOnly) {
  // An operation with nothing to return answers ok with a null value, not with an empty envelope.
  EXPECT_EQ(send("main", R"({"op":"window:set-title","title":"Doc — Lumipen"})"), value(nullptr));
  EXPECT_EQ(app.get_window("main")->title(), "Doc — Lumipen");
  EXPECT_EQ(app.get_window("about")->title(), "");
  EXPECT_EQ(send("about", R"({"op":"window:set-title","title":"x"})"),
            error("window:set-title not allowed for window about"));
}

TEST_F(BridgeTest, EventOperations) {
  EXPECT_EQ(send("about", R"({"op":"event:listen","event":"open-file"})"), value(nullptr));
  EXPECT_EQ(send("about", R"({"op":"event:unlisten","event":"open-file"})"), value(nullptr));
  EXPECT_EQ(send("main", R"({"op":"event:emit","event":"ping","payload":{"n":1}})"),
            value(nullptr));
  EXPECT_EQ(send("main", R"({"op":"event:emit","event":"bare"})"), value(nullptr));
  // The missing payload of bare arrives as null. Listening and unlistening leave no entry, so the
  // two emits are the whole log.
  EXPECT_EQ(app.log, (std::vector<std::string>{R"(emit ping {"n":1})", "emit bare null"}));
  app.fail_emit = true;
  EXPECT_EQ(send("main", R"({"op":"event:emit","event":"x"})"), error("emit failed"));
  EXPECT_FALSE(send("main", R"({"op":"event:emit","event":""})")["ok"].get<bool>());
  EXPECT_FALSE(send("main", R"({"op":"event:listen"})")["ok"].get<bool>());
}

TEST_F(BridgeTest, AnOperationAnswersOnceEvenIfItTriesTwiceOrThrows) {
  router.add("dialog:open",
             [](webshell::App&, const std::string&, const Json&, webshell::bridge::Reply reply) {
               // The first reply wins and the second is dropped without an error; send also checks
               // that one reply came.
               reply(Json(1));
               reply(Json(2));
             });
  EXPECT_EQ(send("main", R"({"op":"dialog:open"})"), value(1));
  // Adding the same name again replaces the earlier operation. This one throws before it replies,
  // so the router answers with the exception's text.
  router.add("dialog:open", [](webshell::App&, const std::string&, const Json&,
                               webshell::bridge::Reply) { throw std::runtime_error("broken"); });
  EXPECT_EQ(send("main", R"({"op":"dialog:open"})"), error("broken"));
}

// The transports hand the page's reply over as answer_once(send, "the shell gave no answer").
TEST(AnswerOnce, TheFirstAnswerGoesOutAndAReplyDroppedUnansweredSendsTheFallback) {
  std::vector<std::string> sent;
  auto record = [&sent](CommandAnswer answer) {
    sent.push_back(answer ? answer.value().dump() : "error: " + answer.error().message);
  };
  {
    webshell::bridge::Reply reply = webshell::bridge::answer_once(record, "no answer");
    // Copies share one answer: 1 goes out through the copy, and the 2 sent through the original is
    // dropped. The end of the scope then adds no fallback, because an answer was given.
    webshell::bridge::Reply copy = reply;
    copy(Json(1));
    reply(Json(2));
  }
  EXPECT_EQ(sent, (std::vector<std::string>{"1"}));

  sent.clear();
  {
    webshell::bridge::Reply reply = webshell::bridge::answer_once(record, "no answer");
    webshell::bridge::Reply copy = reply;
    // Clearing one holder isn't enough to send the fallback; it goes out when the last copy is
    // destroyed at the end of the block.
    reply = nullptr;
    EXPECT_TRUE(sent.empty()) << "a copy still holds the reply";
  }
  EXPECT_EQ(sent, (std::vector<std::string>{"error: no answer"}));

  sent.clear();
  { webshell::bridge::Reply dropped = webshell::bridge::answer_once(record); }
  EXPECT_TRUE(sent.empty()) << "without a fallback nothing is sent";
}

TEST(WebKitTransport, EventDeliveryCarriesTheMessageAsOneStringLiteral) {
  // The payload holds a quote, a closing `);` and the byte FF, so text pasted in unescaped would
  // end the call early.
  std::string script =
      webshell::gtk::transport::deliver_event_script("open-file", Json("/a\"); alert(1); (\"\xff"));
  // The event message is the only argument, a JSON string literal holding JSON text.
  auto open = script.find("__webshellDeliver(");
  ASSERT_NE(open, std::string::npos);
  // `__webshellDeliver` has 17 characters, so the search starts right at its opening parenthesis.
  open = script.find('(', open + 17);
  // Searched from the end, because the payload contains `);` too and a forward search would cut
  // the literal short.
  auto close = script.rfind(");");
  Json literal = Json::parse(script.substr(open + 1, close - open - 1));
  ASSERT_TRUE(literal.is_string());
  Json message = Json::parse(literal.get<std::string>());
  EXPECT_EQ(message["event"], "open-file");
  // The byte FF isn't valid UTF-8 and arrives as the replacement character, EF BF BD.
  EXPECT_EQ(message["payload"], "/a\"); alert(1); (\"\xEF\xBF\xBD");
}

}  // namespace
