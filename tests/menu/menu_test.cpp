// The application menu model and the menu-event handler, against a test double of the shell.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app_menu.hpp"
#include "fake_app.hpp"
#include "webshell/app.hpp"

namespace {

using lumipen::build_app_menu;
using lumipen::handle_menu_event;
using lumipen::install_app_menu;
using webshell::Accelerator;
using webshell::MenuItem;
using Kind = webshell::MenuItem::Kind;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

using lumipen_test::FakeWindow;

// The shared double, with the package the menu is built from.
class FakeApp : public lumipen_test::FakeApp {
 public:
  FakeApp() {
    ctx.package.name = "Lumipen";
    ctx.package.version = webshell::SemVer{1, 5, 0, {}, {}};
    ctx.package.code_name = "Quorvel";
  }
};

void click(FakeApp& app, std::string_view id) {
  handle_menu_event(app, webshell::MenuEvent{std::string(id)});
}

// ---- the menu model -------------------------------------------------------------------------

struct ExpectedItem {
  Kind kind;
  std::string id, text, accelerator;
};
ExpectedItem std_item(Kind kind) { return {kind, "", "", ""}; }
ExpectedItem sep() { return {Kind::Separator, "", "", ""}; }

TEST(AppMenu, FiveSubmenusWithTheirItemsInOrder) {
  auto menu = build_app_menu(FakeApp().context().package);
  ASSERT_TRUE(menu) << menu.error().message;

  const std::vector<std::pair<std::string, std::vector<ExpectedItem>>> expected = {
      {"Lumipen",
       {{Kind::Custom, "quorvel_about", "About Lumipen", ""},
        sep(),
        std_item(Kind::Services),
        sep(),
        std_item(Kind::Hide),
        std_item(Kind::HideOthers),
        std_item(Kind::ShowAll),
        sep(),
        {Kind::Custom, "quorvel_quit", "Quit Lumipen", "CmdOrCtrl+Q"}}},
      {"File", {std_item(Kind::CloseWindow)}},
      {"Edit",
       {std_item(Kind::Undo),
        std_item(Kind::Redo),
        sep(),
        std_item(Kind::Cut),
        std_item(Kind::Copy),
        std_item(Kind::Paste),
        std_item(Kind::SelectAll),
        sep(),
        {Kind::Custom, "quorvel_find", "Find\u2026", "CmdOrCtrl+F"},
        {Kind::Custom, "quorvel_replace", "Replace\u2026", "CmdOrCtrl+H"}}},
      {"View",
       {{Kind::Custom, "quorvel_zoom_in", "Zoom In", "CmdOrCtrl+="},
        {Kind::Custom, "quorvel_zoom_out", "Zoom Out", "CmdOrCtrl+-"},
        {Kind::Custom, "quorvel_actual_size", "Actual Size", "CmdOrCtrl+0"},
        sep(),
        std_item(Kind::Fullscreen),
        sep(),
        {Kind::Custom, "lumipen_check_spelling", "Check Spelling", ""}}},
      {"Window",
       {std_item(Kind::Minimize), std_item(Kind::Zoom), sep(), std_item(Kind::CloseWindow)}},
  };

  const auto& submenus = menu.value().submenus;
  ASSERT_EQ(submenus.size(), expected.size());
  for (std::size_t s = 0; s < expected.size(); ++s) {
    SCOPED_TRACE("submenu " + expected[s].first);
    EXPECT_EQ(submenus[s].title, expected[s].first);
    ASSERT_EQ(submenus[s].items.size(), expected[s].second.size());
    for (std::size_t i = 0; i < expected[s].second.size(); ++i) {
      SCOPED_TRACE("item " + std::to_string(i));
      const MenuItem& item = submenus[s].items[i];
      EXPECT_EQ(item.kind, expected[s].second[i].kind);
      EXPECT_EQ(item.id, expected[s].second[i].id);
      EXPECT_EQ(item.text, expected[s].second[i].text);
      EXPECT_EQ(item.accelerator, expected[s].second[i].accelerator);
    }
  }
}

TEST(AppMenu, TitlesFollowTheDisplayName) {
  webshell::PackageInfo package;
  package.name = "Other";
  auto menu = build_app_menu(package);
  ASSERT_TRUE(menu);
  const auto& app_submenu = menu.value().submenus.at(0);
  EXPECT_EQ(app_submenu.title, "Other");
  EXPECT_EQ(app_submenu.items.front().text, "About Other");
  EXPECT_EQ(app_submenu.items.back().text, "Quit Other");
}

TEST(AppMenu, QuitAcceleratorIsPrimaryQ) {
  auto menu = build_app_menu(FakeApp().context().package);
  ASSERT_TRUE(menu);
  auto accelerator = Accelerator::parse(menu.value().submenus.at(0).items.back().accelerator);
  ASSERT_TRUE(accelerator) << accelerator.error().message;
  EXPECT_TRUE(accelerator.value().primary);
  EXPECT_FALSE(accelerator.value().shift);
  EXPECT_FALSE(accelerator.value().alt);
  EXPECT_EQ(accelerator.value().key, "Q");
}

// ---- accelerators ---------------------------------------------------------------------------

struct AcceleratorCase {
  std::string text;
  bool primary, shift, alt;
  std::string key;
};

TEST(Accelerator, ParsesModifiersAndKeys) {
  const std::vector<AcceleratorCase> cases = {
      {"CmdOrCtrl+Q", true, false, false, "Q"},
      {"CommandOrControl+q", true, false, false, "Q"},
      {"Ctrl+Shift+S", true, true, false, "S"},
      {"shift+ctrl+s", true, true, false, "S"},
      {"Alt+F4", false, false, true, "F4"},
      {"F11", false, false, false, "F11"},
      {"f24", false, false, false, "F24"},
      {"Ctrl+Alt+Shift+Delete", true, true, true, "Delete"},
      {"Ctrl+Return", true, false, false, "Enter"},
      {"Ctrl+esc", true, false, false, "Escape"},
      {"Ctrl+Plus", true, false, false, "Plus"},
      {"Ctrl+,", true, false, false, ","},
      {"Ctrl+0", true, false, false, "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = Accelerator::parse(c.text);
    ASSERT_TRUE(parsed) << parsed.error().message;
    EXPECT_EQ(parsed.value().primary, c.primary);
    EXPECT_EQ(parsed.value().shift, c.shift);
    EXPECT_EQ(parsed.value().alt, c.alt);
    EXPECT_EQ(parsed.value().key, c.key);
  }
}

TEST(Accelerator, RejectsMalformedTexts) {
  for (std::string text :
       {"", "Ctrl+", "+Q", "Ctrl++", "Ctrl+Shift", "Hyper+Q", "Ctrl+Ctrl+Q", "Cmd+Ctrl+Q",
        "Ctrl+QQ", "F0", "F25", "F011", "Ctrl+Q+Shift", "Ctrl+\xC3\xA9"}) {
    SCOPED_TRACE(text);
    auto parsed = Accelerator::parse(text);
    ASSERT_FALSE(parsed);
    EXPECT_FALSE(parsed.error().message.empty());
  }
}

TEST(CustomMenuItem, ValidatesItsAccelerator) {
  auto with_accelerator = MenuItem::custom("x_save", "Save", "Ctrl+Shift+S");
  ASSERT_TRUE(with_accelerator);
  EXPECT_EQ(with_accelerator.value().kind, Kind::Custom);
  EXPECT_EQ(with_accelerator.value().accelerator, "Ctrl+Shift+S");

  EXPECT_TRUE(MenuItem::custom("x_plain", "Plain"));

  auto bad = MenuItem::custom("x_bad", "Bad", "Ctrl+Nope");
  ASSERT_FALSE(bad);
  EXPECT_THAT(bad.error().message, ::testing::HasSubstr("Nope"));
}

// ---- installing ------------------------------------------------------------------------------

TEST(InstallMenu, InstallsTheMenuAndRegistersTheHandler) {
  FakeApp app;
  auto result = install_app_menu(app);
  ASSERT_TRUE(result) << result.error().message;
  ASSERT_TRUE(app.installed_menu);
  ASSERT_EQ(app.installed_menu->submenus.size(), 5u);
  EXPECT_EQ(app.installed_menu->submenus[0].title, "Lumipen");
  ASSERT_TRUE(app.menu_handler);

  // The registered handler is the real one: Quit reaches the main window.
  app.add_window("main");
  app.menu_handler(app, webshell::MenuEvent{"quorvel_quit"});
  EXPECT_THAT(app.log, ElementsAre("show main", "focus main", "emit app-quit-requested null"));
}

// Check Spelling only tells the page, which keeps the setting; no window is shown or created.
TEST(CheckSpelling, SendsTheToggleToThePage) {
  FakeApp app;
  app.add_window("main");
  click(app, "lumipen_check_spelling");
  click(app, "lumipen_check_spelling");
  EXPECT_THAT(app.log,
              ElementsAre("emit toggle-check-spelling null", "emit toggle-check-spelling null"));
}

TEST(InstallMenu, PassesOnTheMenuBuildersErrorUnchanged) {
  FakeApp app;
  app.set_menu_error = "menu bar unavailable";
  auto result = install_app_menu(app);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "menu bar unavailable");
  EXPECT_FALSE(app.menu_handler);
}

// ---- About -----------------------------------------------------------------------------------

TEST(AboutItem, OpensTheAboutWindow) {
  FakeApp app;
  app.add_window("main");
  click(app, "quorvel_about");

  ASSERT_EQ(app.created.size(), 1u);
  const webshell::WindowConfig& config = app.created[0];
  EXPECT_EQ(config.label, "about");
  EXPECT_EQ(config.page, "about.html");
  EXPECT_EQ(config.title, "About Lumipen");
  EXPECT_EQ(config.width, 360);
  EXPECT_EQ(config.height, 280);
  EXPECT_FALSE(config.resizable);
  EXPECT_FALSE(config.minimizable);
  EXPECT_FALSE(config.maximizable);
  EXPECT_TRUE(config.closable);
  EXPECT_TRUE(config.centered);
  EXPECT_TRUE(config.visible);
  EXPECT_TRUE(config.focused);
  EXPECT_FALSE(config.min_width);
  EXPECT_EQ(config.initialization_script, "window.__APP_VERSION__ = \"1.5.0\";");
  EXPECT_NE(app.get_window("about"), nullptr);
}

TEST(AboutItem, TwiceBringsTheSameWindowForward) {
  FakeApp app;
  click(app, "quorvel_about");
  app.log.clear();
  click(app, "quorvel_about");

  EXPECT_EQ(app.created.size(), 1u);
  EXPECT_THAT(app.log, ElementsAre("show about", "focus about"));
}

TEST(AboutItem, AfterClosingOpensANewWindow) {
  FakeApp app;
  click(app, "quorvel_about");
  ASSERT_TRUE(app.get_window("about")->close());
  ASSERT_EQ(app.get_window("about"), nullptr);

  click(app, "quorvel_about");
  ASSERT_EQ(app.created.size(), 2u);
  EXPECT_EQ(app.created[1].initialization_script, "window.__APP_VERSION__ = \"1.5.0\";");
  EXPECT_TRUE(app.created[1].centered);
  EXPECT_NE(app.get_window("about"), nullptr);
}

TEST(AboutItem, IgnoresFailures) {
  FakeApp app;
  app.fail_create = true;
  click(app, "quorvel_about");
  EXPECT_EQ(app.created.size(), 1u);
  EXPECT_EQ(app.get_window("about"), nullptr);

  // Show failing does not stop the focus request.
  app.add_window("about").fail_requests = true;
  click(app, "quorvel_about");
  EXPECT_THAT(app.log, ElementsAre("show about", "focus about"));
  EXPECT_EQ(app.created.size(), 1u);
}

TEST(AboutItem, ScriptCarriesTheVersionOfThePackage) {
  FakeApp app;
  app.ctx.package.version = webshell::SemVer{2, 0, 1, "rc.1", {}};
  click(app, "quorvel_about");
  ASSERT_EQ(app.created.size(), 1u);
  EXPECT_EQ(app.created[0].initialization_script, "window.__APP_VERSION__ = \"2.0.1-rc.1\";");
}

TEST(AboutVersionScript, QuotesAndEscapesAsJson) {
  EXPECT_EQ(lumipen::about_version_script("1.5.0"), "window.__APP_VERSION__ = \"1.5.0\";");
  EXPECT_EQ(lumipen::about_version_script("a\"b\\c\n"),
            "window.__APP_VERSION__ = \"a\\\"b\\\\c\\n\";");
  // Text that is no valid UTF-8 cannot be written as JSON: the empty string stands in.
  EXPECT_EQ(lumipen::about_version_script("1.\xFF"), "window.__APP_VERSION__ = \"\";");
}

// ---- Quit ------------------------------------------------------------------------------------

TEST(QuitItem, ShowsAndFocusesAHiddenMainWindowThenAsksThePage) {
  FakeApp app;
  FakeWindow& main_window = app.add_window("main", /*visible=*/false);
  click(app, "quorvel_quit");

  EXPECT_TRUE(main_window.visible());
  EXPECT_THAT(app.log, ElementsAre("show main", "focus main", "emit app-quit-requested null"));
  EXPECT_TRUE(app.created.empty());
}

TEST(QuitItem, WithTheAboutWindowOpenStillBringsMainForward) {
  FakeApp app;
  app.add_window("main");
  click(app, "quorvel_about");
  app.log.clear();
  click(app, "quorvel_quit");
  EXPECT_THAT(app.log, ElementsAre("show main", "focus main", "emit app-quit-requested null"));
}

TEST(QuitItem, WithoutMainWindowDoesNothing) {
  FakeApp app;
  app.add_window("about");
  click(app, "quorvel_quit");
  EXPECT_THAT(app.log, IsEmpty());
}

TEST(QuitItem, IgnoresFailedRequestsAndNeverExits) {
  FakeApp app;
  app.add_window("main").fail_requests = true;
  app.fail_emit = true;
  click(app, "quorvel_quit");
  click(app, "quorvel_quit");
  EXPECT_THAT(app.log, ElementsAre("show main", "focus main", "emit app-quit-requested null",
                                   "show main", "focus main", "emit app-quit-requested null"));
}

// ---- the page's commands ---------------------------------------------------------------------

TEST(PageCommandItems, EachSendsItsCommandToThePage) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"quorvel_find", "find"},
      {"quorvel_replace", "replace"},
      {"quorvel_zoom_in", "zoom-in"},
      {"quorvel_zoom_out", "zoom-out"},
      {"quorvel_actual_size", "zoom-reset"},
  };
  for (const auto& [id, command] : cases) {
    SCOPED_TRACE(id);
    FakeApp app;
    app.add_window("main");
    click(app, id);
    EXPECT_THAT(app.log, ElementsAre("emit menu-command \"" + command + "\""));
    EXPECT_TRUE(app.created.empty());
  }
}

TEST(PageCommandItems, AFailedEmitIsIgnored) {
  FakeApp app;
  app.add_window("main");
  app.fail_emit = true;
  click(app, "quorvel_find");
  click(app, "quorvel_find");
  EXPECT_THAT(app.log, ElementsAre("emit menu-command \"find\"", "emit menu-command \"find\""));
}

TEST(MenuEvents, OtherIdentifiersAreIgnored) {
  FakeApp app;
  app.add_window("main");
  app.add_window("about");
  const std::vector<std::string> ids = {
      "",     "quorvel_About", "quorvel_quit ", "about", "quit", std::string("quorvel_about\0", 14),
      "find", "zoom-in",       "quorvel_Find"};
  for (const std::string& id : ids) click(app, id);
  EXPECT_THAT(app.log, IsEmpty());
  EXPECT_TRUE(app.created.empty());
}

}  // namespace
