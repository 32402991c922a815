// An App that records what the commands ask of it; no windows, no run loop.
#pragma once

#include <string>
#include <vector>

#include "app_state.hpp"
#include "webshell/app.hpp"

namespace lumipen::testing_app {

class FakeApp : public webshell::App {
 public:
  FakeApp() {
    state_registry().manage<PendingOpen>();
    state_registry().manage<ForceQuit>();
  }

  struct ExitRequest {
    int status;
    bool force_quit_was_set;
  };
  std::vector<ExitRequest> exit_requests;

  const webshell::Context& context() const override { return context_; }
  webshell::Window* get_window(std::string_view) override { return nullptr; }
  webshell::Result<webshell::Window*> create_window(const webshell::WindowConfig&) override {
    return webshell::make_error("no windows here");
  }
  void exit(int status) override { exit_requests.push_back({status, state<ForceQuit>().is_set()}); }
  webshell::Result<void> emit(std::string_view, const webshell::Json&) override { return {}; }
  webshell::Result<void> set_menu(const webshell::Menu&) override { return {}; }
  void on_menu_event(std::function<void(App&, const webshell::MenuEvent&)>) override {}

 private:
  webshell::Context context_;
};

}  // namespace lumipen::testing_app
