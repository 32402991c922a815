#include "app_state.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "fake_app.hpp"

namespace lumipen {
namespace {

using testing_app::FakeApp;

TEST(TakePendingOpen, TakesTheStoredPathOnceThenAnswersNull) {
  FakeApp app;
  EXPECT_EQ(take_pending_open(app), std::nullopt);
  ASSERT_TRUE(app.state<PendingOpen>().replace("/home/ann/first.docx"));
  ASSERT_TRUE(app.state<PendingOpen>().replace("/home/ann/Ünïcode report.docx"));
  EXPECT_EQ(take_pending_open(app), "/home/ann/Ünïcode report.docx");
  EXPECT_EQ(take_pending_open(app), std::nullopt);
}

TEST(TakePendingOpen, AnUnusableLockAnswersNullAndNeverBlocks) {
  FakeApp app;
  auto& pending = app.state<PendingOpen>();
  ASSERT_TRUE(pending.replace("/stored.docx"));
  EXPECT_THROW(pending.with_value([](auto&) { throw std::runtime_error("holder failed"); }),
               std::runtime_error);
  EXPECT_EQ(take_pending_open(app), std::nullopt);
  EXPECT_FALSE(pending.replace("/later.docx"));
  EXPECT_EQ(take_pending_open(app), std::nullopt);
}

TEST(ConfirmQuit, SetsForceQuitBeforeAskingToExitWithStatusZero) {
  FakeApp app;
  EXPECT_FALSE(app.state<ForceQuit>().is_set());
  confirm_quit(app);
  EXPECT_TRUE(app.state<ForceQuit>().is_set());
  ASSERT_EQ(app.exit_requests.size(), 1u);
  EXPECT_EQ(app.exit_requests[0].status, 0);
  EXPECT_TRUE(app.exit_requests[0].force_quit_was_set);
  confirm_quit(app);
  EXPECT_TRUE(app.state<ForceQuit>().is_set());
  EXPECT_EQ(app.exit_requests.size(), 2u);
}

}  // namespace
}  // namespace lumipen
