// A test double of the shell library's App and Window: records every request in one log, in
// order, and can be told to fail requests.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "webshell/app.hpp"

namespace lumipen_test {

// Stands in for the shell in tests: windows and app write their requests as lines of text to one
// shared log, so a test can check the order across both. FakeApp owns the log and the windows, and
// each FakeWindow keeps a reference to that log. Delayed tasks and questions are only stored, and
// the test decides when to run or answer them. The failure flags change the result of a request
// but not its log line.
class FakeApp;

class FakeWindow final : public webshell::Window {
 public:
  FakeWindow(std::string label, std::vector<std::string>& log)
      : label_(std::move(label)), log_(log) {}
  const std::string& label() const override { return label_; }
  webshell::Result<void> show() override { return record("show"); }
  webshell::Result<void> set_focus() override { return record("focus"); }
  webshell::Result<void> hide() override { return record("hide"); }
  webshell::Result<void> close() override { return record("close"); }
  // The title is stored even when fail_requests makes the call return an error.
  webshell::Result<void> set_title(std::string_view title) override {
    title_ = title;
    return record("title " + title_);
  }
  std::string title() const override { return title_; }
  bool fail_requests = false;

 private:
  // Logs before it checks for failure, so a failed show on main still leaves "show main".
  webshell::Result<void> record(const std::string& what) {
    log_.push_back(what + " " + label_);
    if (fail_requests) return webshell::make_error("request failed");
    return {};
  }
  std::string label_;
  std::string title_;
  std::vector<std::string>& log_;
};

class FakeApp final : public webshell::App {
 public:
  // Declared before windows_, so it outlives the windows that refer to it.
  std::vector<std::string> log;
  webshell::Context ctx;
  bool fail_emit = false;

  // Adding a label again destroys its earlier window, and references to that one dangle.
  FakeWindow& add_window(const std::string& label) {
    auto& slot = windows_[label];
    slot = std::make_unique<FakeWindow>(label, log);
    return *slot;
  }
  const webshell::Context& context() const override { return ctx; }
  // Labels match exactly and an unknown one gives null, so Main and main are different windows.
  webshell::Window* get_window(std::string_view label) override {
    auto it = windows_.find(std::string(label));
    return it == windows_.end() ? nullptr : it->second.get();
  }
  webshell::Result<webshell::Window*> create_window(const webshell::WindowConfig& config) override {
    log.push_back("create " + config.label);
    return static_cast<webshell::Window*>(&add_window(config.label));
  }
  // Only logs, so the test goes on; a test that needs the exit request that follows has to send it
  // itself.
  void exit(int status) override { log.push_back("exit " + std::to_string(status)); }
  webshell::Result<void> emit(std::string_view event, const webshell::Json& payload) override {
    log.push_back("emit " + std::string(event) + " " + payload.dump());
    if (fail_emit) return webshell::make_error("emit failed");
    return {};
  }
  webshell::Result<void> set_menu(const webshell::Menu&) override { return {}; }
  void on_menu_event(std::function<void(webshell::App&, const webshell::MenuEvent&)>) override {}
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
  // The detail comes last, after a space that stays even when the detail is empty.
  void ask(const webshell::Question& question, std::function<void(bool)> answered) override {
    log.push_back("ask " + question.message + " [" + question.ok_label + "/" +
                  question.cancel_label + "] " + question.detail);
    questions.push_back(std::move(answered));
  }

 private:
  std::map<std::string, std::unique_ptr<FakeWindow>> windows_;
};

}  // namespace lumipen_test
