// The application menu model and the menu-event handler, against a test double of the shell.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app_menu.hpp"
#include "commands.hpp"
#include "desktop_commands.hpp"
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

// The shared double, with the package the menu is built from, keeping the documents recorded
// in the desktop's recent files.
class FakeApp : public lumipen_test::FakeApp {
 public:
  // The values the expectations rest on: the name gives "About Lumipen" and the version gives
  // "1.5.0" in the About script. The item identifiers do not need the code name, as
  // AboutFollowsTheDisplayName finds "quorvel_about" without one.
  FakeApp() {
    ctx.package.name = "Lumipen";
    ctx.package.version = webshell::SemVer{1, 5, 0, {}, {}};
    ctx.package.code_name = "Quorvel";
  }
  webshell::Result<void> add_recent_document(std::string_view path,
                                             std::string_view mime_type) override {
    // Both views are copied into strings, so the record outlives the call. Nothing goes to the
    // log, so tests check this list separately.
    recent_documents.emplace_back(path, mime_type);
    return {};
  }
  std::vector<std::pair<std::string, std::string>> recent_documents;
};

// Calls the handler directly, so a test needs no installed menu. What the click did is read from
// the app's log and its created windows.
void click(FakeApp& app, std::string_view id) {
  handle_menu_event(app, webshell::MenuEvent{std::string(id)});
}

// ---- the menu model -------------------------------------------------------------------------

struct ExpectedItem {
  // The enabled flag and nested items are not part of this comparison; the FileMenu tests check
  // them on the MenuItem itself.
  Kind kind;
  std::string id, text, accelerator;
};
// For standard items that carry no text of their own; the overload below takes one that does, such
// as Close in the File menu.
ExpectedItem std_item(Kind kind) { return {kind, "", "", ""}; }
ExpectedItem sep() { return {Kind::Separator, "", "", ""}; }

// The items of a built submenu as ExpectedItems, for comparison (Submenu items by title only).
std::vector<ExpectedItem> shown(const std::vector<MenuItem>& items) {
  // Keeps the order of the items, so a moved item fails the comparison as a missing one does.
  std::vector<ExpectedItem> result;
  for (const MenuItem& item : items)
    result.push_back({item.kind, item.id, item.text, item.accelerator});
  return result;
}

// The matchers compare elements with this operator and find it through the namespace of
// ExpectedItem, so it has to stay in the same namespace.
bool operator==(const ExpectedItem& a, const ExpectedItem& b) {
  return a.kind == b.kind && a.id == b.id && a.text == b.text && a.accelerator == b.accelerator;
}

// GoogleTest finds this by its name and signature and uses it in failure messages, which would
// otherwise show raw bytes. The kind appears as its number in the enum.
void PrintTo(const ExpectedItem& item, std::ostream* out) {
  *out << "{" << static_cast<int>(item.kind) << ", " << item.id << ", " << item.text << ", "
       << item.accelerator << "}";
}

ExpectedItem std_item(Kind kind, std::string text) { return {kind, "", std::move(text), ""}; }

// The reference points into the menu passed in, so the menu must outlive it. A missing title
// throws, which GoogleTest reports as a failure of the running test.
const webshell::Submenu& submenu_titled(const webshell::Menu& menu, std::string_view title) {
  for (const auto& submenu : menu.submenus) {
    if (submenu.title == title) return submenu;
  }
  throw std::runtime_error("no submenu " + std::string(title));
}

// Looks through the list and one level of submenus, which is enough to reach the entries of Open
// Recent from the File items. The first match wins, and the result points into the given list.
const MenuItem& item_with_id(const std::vector<MenuItem>& items, std::string_view id) {
  for (const MenuItem& item : items) {
    if (item.id == id) return item;
    if (item.kind == Kind::Submenu) {
      for (const MenuItem& inner : item.items) {
        if (inner.id == id) return inner;
      }
    }
  }
  throw std::runtime_error("no item " + std::string(id));
}

TEST(AppMenu, FiveSubmenusWithTheirItemsInOrder) {
  // The temporary FakeApp lives only until the end of this statement, so the built menu may not
  // refer to its package later.
  auto menu = build_app_menu(FakeApp().context().package);
  ASSERT_TRUE(menu) << menu.error().message;

  // Order matters, both of the submenus and inside them. Close has a text of its own in File but
  // none in Window, where the standard item is used plain.
  const std::vector<std::pair<std::string, std::vector<ExpectedItem>>> expected = {
      {"File",
       {{Kind::Custom, "quorvel_new", "New", "CmdOrCtrl+N"},
        {Kind::Custom, "quorvel_open", "Open\u2026", "CmdOrCtrl+O"},
        {Kind::Submenu, "", "Open Recent", ""},
        sep(),
        {Kind::Custom, "quorvel_save", "Save", "CmdOrCtrl+S"},
        {Kind::Custom, "quorvel_save_as", "Save As\u2026", "Shift+CmdOrCtrl+S"},
        sep(),
        {Kind::Custom, "quorvel_export_pdf", "Export PDF\u2026", ""},
        {Kind::Custom, "quorvel_print", "Print\u2026", "CmdOrCtrl+P"},
        sep(),
        std_item(Kind::CloseWindow, "Close"),
        {Kind::Custom, "quorvel_quit", "Quit", "CmdOrCtrl+Q"}}},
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
      {"Help", {{Kind::Custom, "quorvel_about", "About Lumipen", ""}}},
  };

  const auto& submenus = menu.value().submenus;
  // Has to be an ASSERT: the loop below indexes both lists by the same number.
  ASSERT_EQ(submenus.size(), expected.size());
  for (std::size_t s = 0; s < expected.size(); ++s) {
    SCOPED_TRACE("submenu " + expected[s].first);
    EXPECT_EQ(submenus[s].title, expected[s].first);
    EXPECT_THAT(shown(submenus[s].items), ::testing::ElementsAreArray(expected[s].second));
  }
}

TEST(AppMenu, AboutFollowsTheDisplayName) {
  // Only the name is set, which shows that the text of the About item comes from there while its
  // identifier stays the same.
  webshell::PackageInfo package;
  package.name = "Other";
  auto menu = build_app_menu(package);
  ASSERT_TRUE(menu);
  EXPECT_EQ(item_with_id(submenu_titled(menu.value(), "Help").items, "quorvel_about").text,
            "About Other");
}

TEST(AppMenu, EveryAcceleratorParses) {
  auto menu = build_app_menu(FakeApp().context().package);
  ASSERT_TRUE(menu);
  // The texts are taken from the built menu and not written out again, so this checks what the
  // menu really holds. Quit and Save As are the samples, one without Shift and one with it.
  auto quit = Accelerator::parse(
      item_with_id(submenu_titled(menu.value(), "File").items, "quorvel_quit").accelerator);
  ASSERT_TRUE(quit) << quit.error().message;
  EXPECT_TRUE(quit.value().primary);
  EXPECT_FALSE(quit.value().shift);
  EXPECT_EQ(quit.value().key, "Q");
  auto save_as = Accelerator::parse(
      item_with_id(submenu_titled(menu.value(), "File").items, "quorvel_save_as").accelerator);
  ASSERT_TRUE(save_as);
  EXPECT_TRUE(save_as.value().primary && save_as.value().shift && !save_as.value().alt);
  EXPECT_EQ(save_as.value().key, "S");
}

// Without a document Save, Save As, Export PDF and Print are greyed out; the rest never are.
TEST(FileMenu, ItemsThatNeedADocumentFollowTheState) {
  // The flag says whether the item needs an open document.
  const std::vector<std::pair<std::string, bool>> needs_document = {
      {"quorvel_new", false},    {"quorvel_open", false},      {"quorvel_save", true},
      {"quorvel_save_as", true}, {"quorvel_export_pdf", true}, {"quorvel_print", true},
      {"quorvel_quit", false},
  };
  for (bool open : {false, true}) {
    lumipen::FileMenuState state;
    state.document_open = open;
    auto menu = build_app_menu(FakeApp().context().package, state);
    ASSERT_TRUE(menu);
    const auto& file = submenu_titled(menu.value(), "File").items;
    for (const auto& [id, needs] : needs_document) {
      SCOPED_TRACE(id + (open ? " with a document" : " without a document"));
      // Save without a document gives false || !true, so it is disabled; New gives false ||
      // !false, so it is enabled. With a document open, all of them are enabled.
      EXPECT_EQ(item_with_id(file, id).enabled, open || !needs);
    }
  }
}

TEST(FileMenu, OpenRecentListsThePagesDocumentsThenClear) {
  lumipen::FileMenuState state;
  // The first two paths share a file name, so their labels must name the folder; the third name is
  // unique and stands alone.
  state.recents = {"/home/ann/Report.docx", "/home/ann/old/Report.docx", "/tmp/notes_v2.docx"};
  auto menu = build_app_menu(FakeApp().context().package, state);
  ASSERT_TRUE(menu);
  // The submenu has no identifier to search for, so it is reached by position, after New and Open.
  // Moving File items means changing this index here and below.
  const MenuItem& recent = submenu_titled(menu.value(), "File").items.at(2);
  ASSERT_EQ(recent.kind, Kind::Submenu);
  // The number in each identifier is the entry's position in recents, counted from zero; a click
  // finds its path by it.
  EXPECT_THAT(
      shown(recent.items),
      ElementsAre(
          ExpectedItem{Kind::Custom, "quorvel_recent_0", "Report.docx \u2014 /home/ann", ""},
          ExpectedItem{Kind::Custom, "quorvel_recent_1", "Report.docx \u2014 /home/ann/old", ""},
          ExpectedItem{Kind::Custom, "quorvel_recent_2", "notes_v2.docx", ""}, sep(),
          ExpectedItem{Kind::Custom, "quorvel_clear_recents", "Clear", ""}));
  EXPECT_TRUE(recent.items.back().enabled);

  auto empty = build_app_menu(FakeApp().context().package, {});
  ASSERT_TRUE(empty);
  const MenuItem& none = submenu_titled(empty.value(), "File").items.at(2);
  // With no recent documents the separator and Clear remain, so the submenu is never empty, but
  // Clear is disabled.
  EXPECT_THAT(shown(none.items),
              ElementsAre(sep(), ExpectedItem{Kind::Custom, "quorvel_clear_recents", "Clear", ""}));
  EXPECT_FALSE(none.items.back().enabled);
}

TEST(FileMenu, RecentLabelsNameTheFolderOnlyWhereNamesRepeat) {
  using lumipen::recent_item_labels;
  // An empty list gives no labels and no error.
  EXPECT_THAT(recent_item_labels({}), IsEmpty());
  EXPECT_THAT(recent_item_labels({"/a/x.docx", "/b/y.docx"}), ElementsAre("x.docx", "y.docx"));
  // Only the repeated name gets a folder, and y.docx stays short. A file directly under the root
  // shows "/" as its folder, not an empty text.
  EXPECT_THAT(recent_item_labels({"/a/x.docx", "/x.docx", "/b/y.docx"}),
              ElementsAre("x.docx \u2014 /a", "x.docx \u2014 /", "y.docx"));
}

// ---- accelerators ---------------------------------------------------------------------------

struct AcceleratorCase {
  // key is the normalized name the parser must answer, which can differ from the spelling in text.
  std::string text;
  bool primary, shift, alt;
  std::string key;
};

TEST(Accelerator, ParsesModifiersAndKeys) {
  // Modifiers are accepted in either case and in differing order, and Ctrl, CmdOrCtrl and
  // CommandOrControl set the same flag. Keys come back in one spelling: "q" as "Q", "Return" as
  // "Enter", "esc" as "Escape". The plus key is written as a word because "+" separates the parts.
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
  // These cover empty parts, a missing key, an unknown modifier, a modifier given twice, a key of
  // two letters, function keys outside F1 to F24 or with a leading zero, a modifier after the key,
  // and a non-ASCII key. "Cmd+Ctrl+Q" counts as a repeat because both names mean the primary
  // modifier.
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
  // The text is kept as it was given, not rewritten to a normalized form.
  EXPECT_EQ(with_accelerator.value().accelerator, "Ctrl+Shift+S");

  // The accelerator may be left out, and then there is nothing to validate.
  EXPECT_TRUE(MenuItem::custom("x_plain", "Plain"));

  auto bad = MenuItem::custom("x_bad", "Bad", "Ctrl+Nope");
  ASSERT_FALSE(bad);
  // The message has to quote the part that failed, so that a mistake in a menu table can be found.
  EXPECT_THAT(bad.error().message, ::testing::HasSubstr("Nope"));
}

// ---- installing ------------------------------------------------------------------------------

TEST(InstallMenu, InstallsTheMenuAndRegistersTheHandler) {
  // Installing needs no window; one is added only further down, because Quit does nothing without
  // the main window.
  FakeApp app;
  auto result = install_app_menu(app);
  ASSERT_TRUE(result) << result.error().message;
  ASSERT_TRUE(app.installed_menu);
  ASSERT_EQ(app.installed_menu->submenus.size(), 5u);
  EXPECT_EQ(app.installed_menu->submenus[0].title, "File");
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
  // The second click sends the same event, not an opposite one: the event carries no on or off
  // value.
  click(app, "lumipen_check_spelling");
  EXPECT_THAT(app.log,
              ElementsAre("emit toggle-check-spelling null", "emit toggle-check-spelling null"));
}

TEST(InstallMenu, PassesOnTheMenuBuildersErrorUnchanged) {
  FakeApp app;
  // The double now refuses the menu before storing it.
  app.set_menu_error = "menu bar unavailable";
  auto result = install_app_menu(app);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "menu bar unavailable");
  // A refused menu must not leave a handler behind, so the handler may be registered only once
  // set_menu has succeeded.
  EXPECT_FALSE(app.menu_handler);
}

// ---- About -----------------------------------------------------------------------------------

TEST(AboutItem, OpensTheAboutWindow) {
  FakeApp app;
  app.add_window("main");
  click(app, "quorvel_about");

  // create_window keeps a copy of each configuration it is asked for, so the request can be
  // checked field by field without a native window.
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
  // The page learns the version from this script, where it stands as a quoted JSON string.
  EXPECT_EQ(config.initialization_script, "window.__APP_VERSION__ = \"1.5.0\";");
  EXPECT_NE(app.get_window("about"), nullptr);
}

TEST(AboutItem, TwiceBringsTheSameWindowForward) {
  FakeApp app;
  click(app, "quorvel_about");
  // Drops "create about" from the first click, so that the log holds the second click alone.
  app.log.clear();
  click(app, "quorvel_about");

  // An open About window is found by its label and brought forward instead of being created again.
  EXPECT_EQ(app.created.size(), 1u);
  EXPECT_THAT(app.log, ElementsAre("show about", "focus about"));
}

TEST(AboutItem, AfterClosingOpensANewWindow) {
  FakeApp app;
  click(app, "quorvel_about");
  // Closing deletes the window inside the double, so the pointer is looked up again each time and
  // not kept across this call.
  ASSERT_TRUE(app.get_window("about")->close());
  ASSERT_EQ(app.get_window("about"), nullptr);

  click(app, "quorvel_about");
  // The list also keeps the configuration of the closed window, so the new one is at index 1. It
  // must be complete again, script and centering included.
  ASSERT_EQ(app.created.size(), 2u);
  EXPECT_EQ(app.created[1].initialization_script, "window.__APP_VERSION__ = \"1.5.0\";");
  EXPECT_TRUE(app.created[1].centered);
  EXPECT_NE(app.get_window("about"), nullptr);
}

TEST(AboutItem, IgnoresFailures) {
  FakeApp app;
  app.fail_create = true;
  click(app, "quorvel_about");
  // The double notes the configuration before it fails, so the attempt counts although no window
  // exists and nothing was logged.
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
  // Replaces the version set by the constructor before the click. The pre-release part follows a
  // hyphen, so 2, 0, 1 and "rc.1" give "2.0.1-rc.1".
  app.ctx.package.version = webshell::SemVer{2, 0, 1, "rc.1", {}};
  click(app, "quorvel_about");
  ASSERT_EQ(app.created.size(), 1u);
  EXPECT_EQ(app.created[0].initialization_script, "window.__APP_VERSION__ = \"2.0.1-rc.1\";");
}

TEST(AboutVersionScript, QuotesAndEscapesAsJson) {
  EXPECT_EQ(lumipen::about_version_script("1.5.0"), "window.__APP_VERSION__ = \"1.5.0\";");
  // The input holds a real quote, backslash and line break. Each becomes a two-character escape in
  // the script, so the text can neither end the string early nor break the line.
  EXPECT_EQ(lumipen::about_version_script("a\"b\\c\n"),
            "window.__APP_VERSION__ = \"a\\\"b\\\\c\\n\";");
  // Text that is no valid UTF-8 cannot be written as JSON: the empty string stands in.
  EXPECT_EQ(lumipen::about_version_script("1.\xFF"), "window.__APP_VERSION__ = \"\";");
}

// ---- Quit ------------------------------------------------------------------------------------

TEST(QuitItem, ShowsAndFocusesAHiddenMainWindowThenAsksThePage) {
  FakeApp app;
  // The app owns the window; the reference stays good because nothing closes or replaces it in
  // this test.
  FakeWindow& main_window = app.add_window("main", /*visible=*/false);
  click(app, "quorvel_quit");

  EXPECT_TRUE(main_window.visible());
  // The order counts: the window is visible and focused before the page is asked.
  EXPECT_THAT(app.log, ElementsAre("show main", "focus main", "emit app-quit-requested null"));
  EXPECT_TRUE(app.created.empty());
}

TEST(QuitItem, WithTheAboutWindowOpenStillBringsMainForward) {
  FakeApp app;
  app.add_window("main");
  click(app, "quorvel_about");
  // Leaves out the entries of opening About, so only those of Quit are compared.
  app.log.clear();
  click(app, "quorvel_quit");
  EXPECT_THAT(app.log, ElementsAre("show main", "focus main", "emit app-quit-requested null"));
}

TEST(QuitItem, WithoutMainWindowDoesNothing) {
  FakeApp app;
  // With another window open, an empty log shows that Quit neither falls back to it nor sends the
  // event without a main window.
  app.add_window("about");
  click(app, "quorvel_quit");
  EXPECT_THAT(app.log, IsEmpty());
}

TEST(QuitItem, IgnoresFailedRequestsAndNeverExits) {
  FakeApp app;
  // The double logs a request before it reports the failure, so the log shows that each step is
  // still tried after the one before it failed.
  app.add_window("main").fail_requests = true;
  app.fail_emit = true;
  click(app, "quorvel_quit");
  click(app, "quorvel_quit");
  // The second click repeats the whole sequence, so an unanswered first request does not block a
  // later one. No "exit" entry appears.
  EXPECT_THAT(app.log, ElementsAre("show main", "focus main", "emit app-quit-requested null",
                                   "show main", "focus main", "emit app-quit-requested null"));
}

// ---- the File items the page runs ------------------------------------------------------------

TEST(FileItems, BringTheMainWindowForwardAndSendThePageTheirCommand) {
  // The payloads are compared as text, so they must match the compact form of dump(), without
  // spaces. The command names are the page's own, such as "saveAs" for quorvel_save_as.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"quorvel_new", R"({"command":"new"})"},
      {"quorvel_open", R"({"command":"open"})"},
      {"quorvel_save", R"({"command":"save"})"},
      {"quorvel_save_as", R"({"command":"saveAs"})"},
      {"quorvel_export_pdf", R"({"command":"exportPdf"})"},
      {"quorvel_print", R"({"command":"print"})"},
      {"quorvel_clear_recents", R"({"command":"clearRecents"})"},
  };
  for (const auto& [id, payload] : cases) {
    SCOPED_TRACE(id);
    // A new app for each case keeps the log to one click.
    FakeApp app;
    app.add_window("main", /*visible=*/false);
    click(app, id);
    EXPECT_THAT(app.log, ElementsAre("show main", "focus main", "emit menu-command " + payload));
  }
}

TEST(FileItems, ARecentEntryOpensThePathTheMenuShows) {
  FakeApp app;
  // The double's constructor does not register this value, so a test that sends set_file_menu does
  // it first.
  app.state_registry().manage<lumipen::FileMenuState>();
  app.add_window("main");
  webshell::Invocation call{"set_file_menu",
                            {{"documentOpen", false}, {"recents", {"/a/one.docx", "/b/two.docx"}}},
                            "main",
                            std::nullopt};
  // handle_command answers with an optional, which is dereferenced here because this command is
  // known to it. The answer must be a success before the click can find a path.
  ASSERT_TRUE(std::move(*lumipen::handle_command(app, call)).take_answer());
  // Positions count from zero, so 1 is the second path, /b/two.docx.
  click(app, "quorvel_recent_1");
  // Entries past the list, and identifiers that only look like entries, do nothing.
  for (std::string id : {"quorvel_recent_2", "quorvel_recent_", "quorvel_recent_-1",
                         "quorvel_recent_1x", "quorvel_recent_0001"}) {
    click(app, id);
  }
  // Only the valid click may show up. A lenient number parser would read "1x" and "0001" as 1 and
  // open the document again.
  EXPECT_THAT(app.log,
              ElementsAre("show main", "focus main",
                          R"(emit menu-command {"command":"openRecent","path":"/b/two.docx"})"));
}

TEST(FileItems, SetFileMenuInstallsTheMenuForTheNewStateOnly) {
  FakeApp app;
  app.state_registry().manage<lumipen::FileMenuState>();
  // Sends the command as the main window does and hands back its answer, so that accepted and
  // refused calls can be compared.
  auto set = [&](webshell::Json args) {
    webshell::Invocation call{"set_file_menu", std::move(args), "main", std::nullopt};
    return std::move(*lumipen::handle_command(app, call)).take_answer();
  };
  ASSERT_TRUE(set({{"documentOpen", true}, {"recents", {"/a/one.docx"}}}));
  ASSERT_TRUE(app.installed_menu);
  // Points into the installed menu, so it must not be used after the reset below.
  const auto& file = submenu_titled(*app.installed_menu, "File").items;
  EXPECT_TRUE(item_with_id(file, "quorvel_save").enabled);
  EXPECT_EQ(item_with_id(file, "quorvel_recent_0").text, "one.docx");

  // The same state again installs nothing; a refused call changes nothing.
  app.installed_menu.reset();
  ASSERT_TRUE(set({{"documentOpen", true}, {"recents", {"/a/one.docx"}}}));
  EXPECT_FALSE(app.installed_menu);
  // The cases are missing fields, a number for the flag, a text for the list, and a list with one
  // entry that is no text.
  for (webshell::Json bad :
       {webshell::Json::object(), webshell::Json{{"documentOpen", 1}, {"recents", {}}},
        webshell::Json{{"documentOpen", false}, {"recents", "x"}},
        webshell::Json{{"documentOpen", false}, {"recents", {"/a", 2}}}}) {
    SCOPED_TRACE(bad.dump());
    auto answer = set(bad);
    ASSERT_FALSE(answer);
    EXPECT_THAT(answer.error().message, ::testing::HasSubstr("set_file_menu"));
  }
  EXPECT_FALSE(app.installed_menu);
  // The last refused call had a valid flag and a valid first path, yet the state is still that of
  // the accepted call. All arguments must therefore be checked before any of them is stored.
  EXPECT_EQ(app.state<lumipen::FileMenuState>().recents, std::vector<std::string>{"/a/one.docx"});
}

// ---- the desktop's recent files -------------------------------------------------------------

TEST(RecentDocuments, AnAbsolutePathIsRecordedWithTheTypeItsNameSays) {
  const std::string docx =
      "application/vnd.openxmlformats-officedocument.wordprocessingml.document";
  // The extension is compared without regard to case, .htm counts as .html, and a name without an
  // extension gets the docx type.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/home/ann/Report.docx", docx},
      {"/home/ann/REPORT.DOCX", docx},
      {"/home/ann/page.html", "text/html"},
      {"/home/ann/Page.HTM", "text/html"},
      {"/home/ann/notes", docx},
  };
  for (const auto& [path, mime] : cases) {
    SCOPED_TRACE(path);
    FakeApp app;
    webshell::Invocation call{"add_recent_document", {{"path", path}}, "main", std::nullopt};
    ASSERT_TRUE(std::move(*lumipen::handle_command(app, call)).take_answer());
    // Exactly one record, with the path as it was sent.
    EXPECT_THAT(app.recent_documents, ElementsAre(std::pair{path, mime}));
  }
}

TEST(RecentDocuments, RefusesWhatIsNoAbsolutePath) {
  // A missing path, an empty one, a relative one and one that is no text are all refused.
  for (webshell::Json args :
       {webshell::Json::object(), webshell::Json{{"path", ""}},
        webshell::Json{{"path", "Report.docx"}}, webshell::Json{{"path", 3}}}) {
    SCOPED_TRACE(args.dump());
    FakeApp app;
    webshell::Invocation call{"add_recent_document", args, "main", std::nullopt};
    auto answer = std::move(*lumipen::handle_command(app, call)).take_answer();
    ASSERT_FALSE(answer);
    EXPECT_THAT(answer.error().message, ::testing::HasSubstr("add_recent_document"));
    // A refusal has to come before the desktop is told anything.
    EXPECT_THAT(app.recent_documents, IsEmpty());
  }
}

// ---- the page's commands ---------------------------------------------------------------------

TEST(PageCommandItems, EachSendsItsCommandToThePage) {
  // The command names are not derived from the identifiers: quorvel_actual_size sends
  // "zoom-reset".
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
    // Unlike the File items, these do not show or focus the window first. For quorvel_find the
    // pieces join to emit menu-command {"command":"find"}.
    EXPECT_THAT(app.log, ElementsAre(R"(emit menu-command {"command":")" + command + "\"}"));
    EXPECT_TRUE(app.created.empty());
  }
}

TEST(PageCommandItems, AFailedEmitIsIgnored) {
  FakeApp app;
  app.add_window("main");
  // The double logs an event before it fails, so both attempts are visible, and the first failure
  // does not stop the second click.
  app.fail_emit = true;
  click(app, "quorvel_find");
  click(app, "quorvel_find");
  EXPECT_THAT(app.log, ElementsAre(R"(emit menu-command {"command":"find"})",
                                   R"(emit menu-command {"command":"find"})"));
}

TEST(MenuEvents, OtherIdentifiersAreIgnored) {
  FakeApp app;
  app.add_window("main");
  app.add_window("about");
  // Identifiers must match exactly: other case, a trailing blank or a missing prefix is enough to
  // be ignored. The explicit length 14 keeps the NUL after the 13 characters of "quorvel_about";
  // without it the text would be the valid identifier.
  const std::vector<std::string> ids = {
      "",     "quorvel_About", "quorvel_quit ", "about", "quit", std::string("quorvel_about\0", 14),
      "find", "zoom-in",       "quorvel_Find"};
  for (const std::string& id : ids) click(app, id);
  // Both windows exist, so the empty log comes from the identifiers and not from a missing window.
  EXPECT_THAT(app.log, IsEmpty());
  EXPECT_TRUE(app.created.empty());
}

}  // namespace
