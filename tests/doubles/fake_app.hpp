// The test double of the shell library's App and Window, shared by the C++ tests of the
// commands, the handlers, the bridge and the menu. No run loop and no native windows: every
// request is recorded in one log, in order, as "<request> <label>", "create <label>",
// "emit <event> <payload>" and "exit <status>", and any of them can be told to fail. The
// application's managed values are registered as the application registers them.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app_state.hpp"
#include "webshell/app.hpp"

namespace lumipen_test {

class FakeApp;

class FakeWindow final : public webshell::Window {
 public:
  FakeWindow(FakeApp& app, std::string label, bool visible)
      : app_(app), label_(std::move(label)), visible_(visible) {}

  const std::string& label() const override { return label_; }
  webshell::Result<void> show() override {
    visible_ = true;
    return record("show");
  }
  webshell::Result<void> set_focus() override { return record("focus"); }
  webshell::Result<void> hide() override {
    visible_ = false;
    return record("hide");
  }
  // The window is gone afterwards, as a closed window is destroyed.
  webshell::Result<void> close() override;
  webshell::Result<void> set_title(std::string_view title) override {
    title_ = title;
    return record("title " + title_);
  }
  std::string title() const override { return title_; }

  bool visible() const { return visible_; }
  bool fail_requests = false;

 private:
  webshell::Result<void> record(const std::string& request);

  FakeApp& app_;
  std::string label_;
  std::string title_;
  bool visible_;
};

class FakeApp : public webshell::App {
 public:
  FakeApp() {
    state_registry().manage<lumipen::PendingOpen>();
    state_registry().manage<lumipen::ForceQuit>();
  }

  const webshell::Context& context() const override { return ctx; }
  webshell::Window* get_window(std::string_view label) override {
    auto it = windows_.find(std::string(label));
    return it == windows_.end() ? nullptr : it->second.get();
  }
  webshell::Result<webshell::Window*> create_window(const webshell::WindowConfig& config) override {
    created.push_back(config);
    if (fail_create) return webshell::make_error("window creation failed");
    log.push_back("create " + config.label);
    return static_cast<webshell::Window*>(&add_window(config.label, config.visible));
  }
  void exit(int status) override {
    log.push_back("exit " + std::to_string(status));
    if (on_exit) on_exit(status);
  }
  webshell::Result<void> emit(std::string_view event, const webshell::Json& payload) override {
    log.push_back("emit " + std::string(event) + " " + payload.dump());
    if (fail_emit) return webshell::make_error("emit failed");
    return {};
  }
  webshell::Result<void> set_menu(const webshell::Menu& menu) override {
    if (set_menu_error) return webshell::make_error(*set_menu_error);
    installed_menu = menu;
    return {};
  }
  void on_menu_event(std::function<void(App&, const webshell::MenuEvent&)> handler) override {
    menu_handler = std::move(handler);
  }

  // Tasks for later are kept, with their delay, until the test runs them; a question is logged
  // and its answer kept for the test to give.
  struct Later {
    std::chrono::milliseconds delay;
    std::function<void()> task;
  };
  std::vector<Later> later;
  std::vector<std::function<void(bool)>> questions;
  void run_after(std::chrono::milliseconds delay, std::function<void()> task) override {
    later.push_back({delay, std::move(task)});
  }
  void ask(const webshell::Question& question, std::function<void(bool)> answered) override {
    log.push_back("ask " + question.message + " [" + question.ok_label + "/" +
                  question.cancel_label + "] " + question.detail);
    questions.push_back(std::move(answered));
  }

  FakeWindow& add_window(const std::string& label, bool visible = true) {
    auto& slot = windows_[label];
    slot = std::make_unique<FakeWindow>(*this, label, visible);
    return *slot;
  }
  void destroy_window(const std::string& label) { windows_.erase(label); }

  webshell::Context ctx;
  std::vector<std::string> log;
  std::vector<webshell::WindowConfig> created;  // every creation asked for, also failed ones
  std::optional<webshell::Menu> installed_menu;
  std::function<void(App&, const webshell::MenuEvent&)> menu_handler;
  std::function<void(int status)> on_exit;  // runs inside exit(), after it is logged
  std::optional<std::string> set_menu_error;
  bool fail_create = false;
  bool fail_emit = false;

 private:
  std::map<std::string, std::unique_ptr<FakeWindow>> windows_;
};

inline webshell::Result<void> FakeWindow::record(const std::string& request) {
  app_.log.push_back(request + " " + label_);
  if (fail_requests) return webshell::make_error(request + " failed");
  return {};
}

inline webshell::Result<void> FakeWindow::close() {
  auto result = record("close");
  const std::string label = label_;
  app_.destroy_window(label);  // deletes this window: nothing may touch it after this line
  return result;
}

}  // namespace lumipen_test
