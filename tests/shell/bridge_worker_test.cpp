// Commands that answer later: their work runs on the bridge's worker thread, their answers come
// back through the run loop (here a double whose posted tasks the test runs), in the order of
// the calls and exactly once; answers given at once are not held behind them.
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fake_app.hpp"
#include "webshell/bridge.hpp"

namespace {

using lumipen_test::FakeApp;
using webshell::CommandAnswer;
using webshell::CommandReply;
using webshell::Json;

// The run loop as the worker sees it: posted tasks wait until the test runs them.
class HeldRunLoop {
 public:
  void post(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    posted_.notify_all();
  }
  // Waits until `count` tasks are waiting (they are posted by the worker), then runs them here.
  void run(std::size_t count) {
    std::deque<std::function<void()>> ready;
    {
      std::unique_lock lock(mutex_);
      posted_.wait(lock, [&] { return tasks_.size() >= count; });
      ready.swap(tasks_);
    }
    for (auto& task : ready) task();
  }
  std::size_t waiting() {
    std::lock_guard lock(mutex_);
    return tasks_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<std::function<void()>> tasks_;
};

class BridgeWorker : public testing::Test {
 protected:
  BridgeWorker()
      : router([this](webshell::App&, webshell::Invocation& call) -> std::optional<CommandReply> {
          if (call.command == "now") return CommandReply(Json("now"));
          if (call.command == "throws") {
            return CommandReply::later([]() -> CommandAnswer { throw std::runtime_error("boom"); });
          }
          if (call.command != "held") return std::nullopt;
          const std::string name = call.args["name"].get<std::string>();
          std::shared_future<void> gate = gates[name].get_future().share();
          return CommandReply::later([this, name, gate]() -> CommandAnswer {
            gate.wait();
            {
              std::lock_guard lock(mutex);
              work_threads.push_back(std::this_thread::get_id());
            }
            return Json(name);
          });
        }) {
    router.run_work_on_worker([this](std::function<void()> task) { loop.post(std::move(task)); });
    app.add_window("main");
  }

  void send(const std::string& command, const std::string& name = "") {
    Json message{{"op", "invoke"}, {"command", command}, {"args", {{"name", name}}}};
    router.handle(app, "main", message.dump(), [this](CommandAnswer answer) {
      replies.push_back(webshell::bridge::reply_envelope(answer));
      reply_threads.push_back(std::this_thread::get_id());
    });
  }

  FakeApp app;
  HeldRunLoop loop;
  std::map<std::string, std::promise<void>> gates;
  std::mutex mutex;
  std::vector<std::thread::id> work_threads;
  std::vector<std::string> replies;
  std::vector<std::thread::id> reply_threads;
  webshell::bridge::Router router;  // last: its worker ends before what the work uses
};

TEST_F(BridgeWorker, WorkRunsOnTheWorkerAndAnswersInCallOrderOnTheRunLoop) {
  send("held", "first");
  send("held", "second");
  send("now");
  // The answer given at once is not held behind the work.
  EXPECT_EQ(replies, std::vector<std::string>{R"({"ok":true,"value":"now"})"});

  // The second call's work is released first; it still waits for the first.
  gates["second"].set_value();
  EXPECT_EQ(loop.waiting(), 0u);
  gates["first"].set_value();
  loop.run(2);

  EXPECT_EQ(replies, (std::vector<std::string>{R"({"ok":true,"value":"now"})",
                                               R"({"ok":true,"value":"first"})",
                                               R"({"ok":true,"value":"second"})"}));
  ASSERT_EQ(work_threads.size(), 2u);
  EXPECT_NE(work_threads[0], std::this_thread::get_id());
  EXPECT_EQ(work_threads[0], work_threads[1]) << "one worker, one call at a time";
  for (auto id : reply_threads) EXPECT_EQ(id, std::this_thread::get_id()) << "answered on the loop";
}

TEST_F(BridgeWorker, FailingWorkIsAnsweredOnce) {
  send("throws");
  loop.run(1);
  EXPECT_EQ(replies, std::vector<std::string>{R"({"error":"boom","ok":false})"});
}

// A value holding bytes that are not UTF-8 (a file name in another encoding) never reaches the
// page as another name.
TEST(ReplyEnvelope, RefusesTextThatIsNotUtf8) {
  const Json answer =
      Json::parse(webshell::bridge::reply_envelope(CommandAnswer(Json("/home/me/caf\xE9.docx"))));
  EXPECT_EQ(answer["ok"], false);
  EXPECT_EQ(answer["error"],
            "the answer holds a name that is not valid UTF-8: \"/home/me/caf\xEF\xBF\xBD.docx\"");
  EXPECT_EQ(webshell::bridge::reply_envelope(CommandAnswer(Json("/home/me/caf\xC3\xA9.docx"))),
            "{\"ok\":true,\"value\":\"/home/me/caf\xC3\xA9.docx\"}");
}

}  // namespace
