// The window-event handler, the run-event handler, URL to path, and the quit handshake, against
// a test double of the shell library.
#include "lifecycle.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "app_state.hpp"
#include "fake_app.hpp"
#include "recovery.hpp"

namespace {

using lumipen_test::FakeApp;
using webshell::RunEvent;
using webshell::WindowEvent;
using Log = std::vector<std::string>;

// These tests build window and run events by hand, pass them to the lumipen handlers, and then
// read the event's flags and the FakeApp log. The log shows which requests were made and in what
// order, while the flags show whether a close or an exit was held back. State such as a pending
// path or the permission to quit lives in the app, so it carries over between the events of one
// test and starts fresh with the next. ExitWatchTest adds the timed question for a page that
// doesn't react, and the tests at the end check URL conversion and UTF-8 on their own.
class HandlersTest : public ::testing::Test {
 protected:
  // Returns the event after handling, so that the caller can ask whether the exit was prevented.
  RunEvent exit_request(std::optional<int> code = std::nullopt) {
    RunEvent event;
    event.kind = RunEvent::Kind::ExitRequested;
    event.exit_code = code;
    lumipen::on_run_event(app, event);
    return event;
  }

  void opened(std::vector<std::string> urls) {
    RunEvent event;
    event.kind = RunEvent::Kind::Opened;
    event.urls = std::move(urls);
    lumipen::on_run_event(app, event);
  }

  FakeApp app;
};

// Closing the main window ends the program through the page's save guard, also where a later
// launch could bring a hidden window back: the window stays, and nothing is hidden.
TEST_F(HandlersTest, ClosingMainIsCancelledAndAsksToExit) {
  auto& main = app.add_window("main");
  for (bool reopenable : {true, false}) {
    SCOPED_TRACE(reopenable ? "single instance" : "no session bus");
    WindowEvent close;
    close.kind = WindowEvent::Kind::CloseRequested;
    close.reopenable = reopenable;
    lumipen::on_window_event(main, close);
    EXPECT_TRUE(close.close_prevented());
    // The handler only marks the event; it doesn't call exit on the app, which would show in the
    // log.
    EXPECT_TRUE(close.exit_requested());
    EXPECT_TRUE(app.log.empty()) << "the window was hidden";
    EXPECT_TRUE(main.visible());
  }
}

TEST_F(HandlersTest, OtherWindowsAndOtherEventsAreLeftAlone) {
  auto& about = app.add_window("about");
  // Differs from main only in case, to show that the label is compared exactly.
  auto& main_ish = app.add_window("Main");
  auto& main = app.add_window("main");
  for (webshell::Window* window :
       {static_cast<webshell::Window*>(&about), static_cast<webshell::Window*>(&main_ish)}) {
    WindowEvent close;
    close.kind = WindowEvent::Kind::CloseRequested;
    lumipen::on_window_event(*window, close);
    EXPECT_FALSE(close.close_prevented()) << window->label();
  }
  // Even on main, an event other than a close request leads to no request.
  WindowEvent focus;
  focus.kind = WindowEvent::Kind::Focused;
  lumipen::on_window_event(main, focus);
  EXPECT_TRUE(app.log.empty());
}

TEST_F(HandlersTest, ExitRequestShowsAndFocusesMainBeforeAsking) {
  app.add_window("main");
  // An exit without a code and one with code 3 are treated alike: both are held back and put to
  // the page.
  for (std::optional<int> code : {std::optional<int>{}, std::optional<int>{3}}) {
    app.log.clear();
    RunEvent event = exit_request(code);
    EXPECT_TRUE(event.exit_prevented());
    EXPECT_EQ(app.log, (Log{"show main", "focus main", "emit app-quit-requested null"}));
  }
}

TEST_F(HandlersTest, TwoExitRequestsGiveTwoQuestions) {
  app.add_window("main");
  EXPECT_TRUE(exit_request().exit_prevented());
  EXPECT_TRUE(exit_request().exit_prevented());
  // Requests aren't merged: each one emits its own event to the page.
  EXPECT_EQ(std::count(app.log.begin(), app.log.end(), "emit app-quit-requested null"), 2);
}

// Without a main window nothing is emitted, but the exit is still held back.
TEST_F(HandlersTest, ExitRequestWithoutMainStaysCancelledAndSilent) {
  app.add_window("about");
  EXPECT_TRUE(exit_request().exit_prevented());
  EXPECT_TRUE(app.log.empty());
}

TEST_F(HandlersTest, FailedRequestsAndEmitDoNotStopTheHandshake) {
  app.add_window("main").fail_requests = true;
  app.fail_emit = true;
  EXPECT_TRUE(exit_request().exit_prevented());
  // The double logs a request before failing it, so three lines prove that a failed show didn't
  // stop the focus, nor a failed focus the emit.
  EXPECT_EQ(app.log, (Log{"show main", "focus main", "emit app-quit-requested null"}));
}

TEST_F(HandlersTest, ConfirmQuitLetsThisAndLaterExitsPass) {
  app.add_window("main");
  EXPECT_TRUE(exit_request().exit_prevented());
  app.log.clear();
  lumipen::confirm_quit(app);
  EXPECT_EQ(app.log, (Log{"exit 0"}));
  app.log.clear();
  // The fake exit only logs, so the exit request that would follow is sent by hand. The second
  // request, without a code, shows that the permission to quit stays set after its first use.
  EXPECT_FALSE(exit_request(0).exit_prevented());
  EXPECT_FALSE(exit_request().exit_prevented());
  EXPECT_TRUE(app.log.empty());
}

class ExitWatchTest : public HandlersTest {
 protected:
  ExitWatchTest() {
    // The timed question depends on this state being managed.
    app.state_registry().manage<lumipen::ExitWatch>();
    app.add_window("main");
  }
  // Runs the tasks posted for later, in order, as the run loop would once their time came.
  void time_passes() {
    // The list is moved out first, because a task may post another one while the loop runs; that
    // one then waits for the next call.
    auto due = std::move(app.later);
    app.later.clear();
    for (auto& later : due) {
      EXPECT_EQ(later.delay, lumipen::kQuitAnswerTimeout);
      later.task();
    }
  }
  std::vector<std::string> questions() const {
    std::vector<std::string> asked;
    for (const std::string& line : app.log) {
      if (line.starts_with("ask ")) asked.push_back(line);
    }
    return asked;
  }
};

// Ends in a space because the double puts the detail after it, and without a recovery snapshot the
// detail is empty.
const std::string kNotResponding = "ask Lumipen is not responding. Quit anyway? [Quit/Wait] ";

TEST_F(ExitWatchTest, AnExitRequestThePageNeverTakesUpBringsTheNativeQuestion) {
  exit_request();
  EXPECT_TRUE(questions().empty());
  time_passes();
  EXPECT_EQ(questions(), (Log{kNotResponding}));
  ASSERT_EQ(app.questions.size(), 1u);
  // Putting up the question doesn't permit the exit by itself; only the answer true sets ForceQuit
  // and leads to "exit 0".
  EXPECT_FALSE(app.state<lumipen::ForceQuit>().is_set());
  app.questions[0](true);
  EXPECT_TRUE(app.state<lumipen::ForceQuit>().is_set());
  EXPECT_EQ(app.log.back(), "exit 0");
}

TEST_F(ExitWatchTest, APageThatTakesUpTheRequestIsLeftToAnswerIt) {
  exit_request();
  // The acknowledgement comes before the time is up, so whatever was posted for later runs without
  // asking.
  lumipen::acknowledge_quit_request(app);
  time_passes();
  EXPECT_TRUE(questions().empty());
}

TEST_F(ExitWatchTest, WaitKeepsRunningAndALaterRequestAsksAgainOnce) {
  exit_request();
  time_passes();
  // The answer false stands for Wait: ForceQuit stays unset and no exit is logged.
  app.questions.at(0)(false);
  EXPECT_FALSE(app.state<lumipen::ForceQuit>().is_set());
  EXPECT_NE(app.log.back(), "exit 0");
  // No request came since the answer, so the count has to stay at one.
  time_passes();
  EXPECT_EQ(questions().size(), 1u) << "asked again without a new request";

  // Two requests before the time is up: one question, for the latest.
  exit_request();
  // Both requests fall in the same waiting time, so the count goes from 1 to 2, not to 3.
  exit_request();
  time_passes();
  EXPECT_EQ(questions().size(), 2u);
  // While the question is up, further requests do not stack more questions.
  exit_request();
  // The second question hasn't been answered yet, so this request adds none and the count stays at
  // 2.
  time_passes();
  EXPECT_EQ(questions().size(), 2u);
}

TEST_F(ExitWatchTest, TheQuestionGivesTheTimeOfTheLastRecoverySnapshot) {
  // Must be a writable array, because mkdtemp replaces the X characters in place.
  char folder[] = "/tmp/lumipen-exitwatch-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  app.state_registry().manage<lumipen::RecoveryStore>(std::string(folder) + "/recovery");
  auto& store = app.state<lumipen::RecoveryStore>();
  const std::vector<std::uint8_t> bytes{1, 2, 3};
  // A null path with a name stands for a document that was never saved to a file.
  ASSERT_TRUE(store.write("doc-1", bytes, {{"path", nullptr}, {"name", "Untitled"}}));
  exit_request();
  time_passes();
  ASSERT_EQ(questions().size(), 1u);
  const std::string asked = questions()[0];
  ASSERT_TRUE(asked.starts_with(kNotResponding)) << asked;
  // The time of day differs from run to run, so the pattern fixes its form, two digits each for
  // hours, minutes and seconds, and the wording around it.
  EXPECT_TRUE(std::regex_match(asked.substr(kNotResponding.size()),
                               std::regex("Unsaved changes were last kept for recovery at "
                                          "\\d\\d:\\d\\d:\\d\\d; they will be offered "
                                          "the next time Lumipen starts\\.")))
      << asked;
  ASSERT_TRUE(store.remove("doc-1"));
  std::filesystem::remove_all(folder);
}

TEST_F(HandlersTest, OpenedStoresThenShowsFocusesAndEmits) {
  app.add_window("main");
  // The %20 has to arrive as a space, both in the event and in the stored path.
  opened({"file:///home/u/My%20Letter.docx"});
  EXPECT_EQ(app.log,
            (Log{"show main", "focus main", R"(emit open-file "/home/u/My Letter.docx")"}));
  // The stored copy stays for the page, which takes it once.
  EXPECT_EQ(lumipen::take_pending_open(app), "/home/u/My Letter.docx");
  // Taking the path empties the store, so a second take gives nothing.
  EXPECT_EQ(lumipen::take_pending_open(app), std::nullopt);
}

TEST_F(HandlersTest, OpenedBeforeThereIsAMainWindowIsStoredOnly) {
  // With no window to show there is no emit either, and the stored path is the only way the page
  // can learn of the file.
  opened({"file:///a.docx"});
  EXPECT_TRUE(app.log.empty());
  EXPECT_EQ(lumipen::take_pending_open(app), "/a.docx");
}

TEST_F(HandlersTest, OpenedTakesTheFirstUrlThatConverts) {
  app.add_window("main");
  // The first URL names another host and the second has no absolute path, so neither converts. The
  // third is used, and the fourth is ignored although it would convert.
  opened({"file://example.com/skipped.docx", "mailto:someone", "file:///first.docx",
          "file:///second.docx"});
  EXPECT_EQ(app.log.back(), R"(emit open-file "/first.docx")");
  EXPECT_EQ(lumipen::take_pending_open(app), "/first.docx");
}

// The store holds one path, not a queue: /one.docx is lost when /two.docx comes in before a take.
TEST_F(HandlersTest, LaterOpenReplacesTheStoredPath) {
  opened({"file:///one.docx"});
  opened({"file:///two.docx"});
  EXPECT_EQ(lumipen::take_pending_open(app), "/two.docx");
}

TEST_F(HandlersTest, NonUtf8PathDropsTheWholeEvent) {
  app.add_window("main");
  // %FF does convert, to a path with the byte FF, so this URL is the one chosen. The UTF-8 check
  // then fails, and the good URL behind it isn't tried.
  opened({"file:///bad%FF.docx", "file:///good.docx"});
  EXPECT_TRUE(app.log.empty());
  EXPECT_EQ(lumipen::take_pending_open(app), std::nullopt);
}

TEST_F(HandlersTest, NothingConvertsNothingHappens) {
  app.add_window("main");
  opened({"https://example.com/a.docx", "urn:isbn:1"});
  EXPECT_TRUE(app.log.empty());
}

TEST_F(HandlersTest, UnusableLockSkipsTheStoreButStillEmits) {
  app.add_window("main");
  auto& pending = app.state<lumipen::PendingOpen>();
  // An exception thrown while the value is held leaves the lock unusable from then on, which is
  // the state this test needs.
  EXPECT_THROW(pending.with_value([](auto&) { throw 1; }), int);
  opened({"file:///x.docx"});
  EXPECT_EQ(app.log.back(), R"(emit open-file "/x.docx")");
  // Nothing could be stored, so the page gets this path through the event alone.
  EXPECT_EQ(lumipen::take_pending_open(app), std::nullopt);
}

TEST_F(HandlersTest, ReopenShowsAndFocusesMainOnly) {
  RunEvent reopen;
  reopen.kind = RunEvent::Kind::Reopen;
  lumipen::on_run_event(app, reopen);
  // Reopening doesn't create a missing main window; that would have logged a "create" line.
  EXPECT_TRUE(app.log.empty());
  app.add_window("main");
  lumipen::on_run_event(app, reopen);
  EXPECT_EQ(app.log, (Log{"show main", "focus main"}));
}

TEST_F(HandlersTest, OtherRunEventsAreIgnored) {
  app.add_window("main");
  // None of these kinds may prevent an exit or make a request, even with a main window present.
  for (auto kind : {RunEvent::Kind::Ready, RunEvent::Kind::Exit, RunEvent::Kind::Other}) {
    RunEvent event;
    event.kind = kind;
    lumipen::on_run_event(app, event);
    EXPECT_FALSE(event.exit_prevented());
  }
  EXPECT_TRUE(app.log.empty());
}

struct UrlCase {
  const char* url;
  std::optional<std::string> path;
};

// GoogleTest finds this by the argument's type and prints the URL for a failing case instead of
// the raw bytes of the struct.
void PrintTo(const UrlCase& c, std::ostream* os) { *os << c.url; }

class UrlToPathTest : public ::testing::TestWithParam<UrlCase> {};

TEST_P(UrlToPathTest, Converts) {
  EXPECT_EQ(lumipen::url_to_path(GetParam().url), GetParam().path);
}

// Only an empty host or lower-case localhost is accepted for file URLs. Query and fragment are
// dropped, and a lone % stays as it is. A letter followed by : or | as the whole path gains a
// closing slash, so /C: gives /C:/, while /1: is left alone. The scheme isn't checked:
// x-scheme:/no/host converts too. The byte from %ff is passed through, because UTF-8 is checked
// separately.
INSTANTIATE_TEST_SUITE_P(
    Cases, UrlToPathTest,
    ::testing::Values(UrlCase{"file:///tmp/a%20b.docx", "/tmp/a b.docx"},
                      UrlCase{"file://localhost/tmp/a%20b.docx", "/tmp/a b.docx"},
                      UrlCase{"file://example.com/tmp/a.docx", std::nullopt},
                      UrlCase{"file://LOCALHOST/tmp/a.docx", std::nullopt},
                      UrlCase{"mailto:someone@example.com", std::nullopt},
                      UrlCase{"not a url", std::nullopt}, UrlCase{"file:///", "/"},
                      UrlCase{"file:///tmp/x.docx?query#fragment", "/tmp/x.docx"},
                      UrlCase{"file:///tmp/%E2%80%94.docx", "/tmp/\xE2\x80\x94.docx"},
                      UrlCase{"file:///tmp/%ff", "/tmp/\xff"},
                      UrlCase{"file:///tmp/100%", "/tmp/100%"}, UrlCase{"file:///C:", "/C:/"},
                      UrlCase{"file:///C|", "/C|/"}, UrlCase{"file:///1:", "/1:"},
                      UrlCase{"x-scheme:/no/host", "/no/host"}),
    [](const ::testing::TestParamInfo<UrlCase>& info) {
      // Test names may hold only letters, digits and underscores, so the index is used and not the
      // URL.
      return "url" + std::to_string(info.index);
    });

TEST(Utf8Test, AcceptsUtf8RejectsOthers) {
  EXPECT_TRUE(lumipen::is_valid_utf8("plain /path \xE2\x80\x94 \xF0\x9F\x98\x80"));
  // In order: a byte that can't occur in UTF-8, an overlong form of the slash, a surrogate
  // (U+D800), a three-byte sequence cut after two, and a code point above U+10FFFF.
  for (const char* bad : {"\xff", "\xC0\xAF", "\xED\xA0\x80", "\xE2\x80", "\xF4\x90\x80\x80"}) {
    EXPECT_FALSE(lumipen::is_valid_utf8(bad)) << bad;
  }
}

}  // namespace
