/*
 * Checks that a pending document path is handed out once and that a confirmed quit raises its flag
 * before the exit request, using a FakeApp that holds the state by type and logs what it is asked
 * to do.
 */
#include "app_state.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "fake_app.hpp"

namespace lumipen {
namespace {

using lumipen_test::FakeApp;

TEST(TakePendingOpen, TakesTheStoredPathOnceThenAnswersNull) {
  FakeApp app;
  EXPECT_EQ(take_pending_open(app), std::nullopt);
  ASSERT_TRUE(app.state<PendingOpen>().replace("/home/ann/first.docx"));
  // Replaces the first path, which was never taken: only the latest is kept.
  ASSERT_TRUE(app.state<PendingOpen>().replace("/home/ann/Ünïcode report.docx"));
  EXPECT_EQ(take_pending_open(app), "/home/ann/Ünïcode report.docx");
  EXPECT_EQ(take_pending_open(app), std::nullopt);
}

TEST(TakePendingOpen, AnUnusableLockAnswersNullAndNeverBlocks) {
  FakeApp app;
  auto& pending = app.state<PendingOpen>();
  ASSERT_TRUE(pending.replace("/stored.docx"));
  // An exception thrown inside with_value() leaves the value unusable for good: the stored path is
  // no longer given out and replace() answers false.
  EXPECT_THROW(pending.with_value([](auto&) { throw std::runtime_error("holder failed"); }),
               std::runtime_error);
  EXPECT_EQ(take_pending_open(app), std::nullopt);
  EXPECT_FALSE(pending.replace("/later.docx"));
  EXPECT_EQ(take_pending_open(app), std::nullopt);
}

TEST(ConfirmQuit, SetsForceQuitBeforeAskingToExitWithStatusZero) {
  FakeApp app;
  std::vector<bool> force_quit_at_exit;
  // Reads the flag at the moment of the exit request; a check after confirm_quit() could not show
  // the order.
  app.on_exit = [&](int) { force_quit_at_exit.push_back(app.state<ForceQuit>().is_set()); };
  EXPECT_FALSE(app.state<ForceQuit>().is_set());
  confirm_quit(app);
  EXPECT_TRUE(app.state<ForceQuit>().is_set());
  EXPECT_EQ(app.log, std::vector<std::string>{"exit 0"});
  EXPECT_EQ(force_quit_at_exit, std::vector<bool>{true});
  confirm_quit(app);
  EXPECT_TRUE(app.state<ForceQuit>().is_set());
  EXPECT_EQ(app.log.size(), 2u);
}

}  // namespace
}  // namespace lumipen
