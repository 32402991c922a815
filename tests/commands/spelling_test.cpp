// The spelling service on the system's real Enchant and its en_US dictionary (hunspell-en-us;
// Aspell's where it is installed), with the user's folders private to each test:
// a personal word list and a dictionary the user installed there (the fixture qaa_QM, a
// private-use language no system has) are seen as a real user's would be.
#include "spelling.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "commands.hpp"
#include "fake_app.hpp"
#include "test_files.hpp"

namespace lumipen {
namespace {

using lumipen_test::FakeApp;
using testing_files::TempDir;
using webshell::Json;

// Fixture that points the process-wide environment at a private folder. The constructor sets it
// before a test body can build a SpellingService, and googletest makes a new fixture object for
// each test, so words added in one test are not found by the next. Build services inside the test
// body or in a derived fixture, where the redirection already holds.
class SpellingTest : public testing::Test {
 protected:
  // Enchant keeps its lists under ENCHANT_CONFIG_DIR; a provider may keep its own as well
  // (Aspell's ~/.aspell.<language>.pws), so HOME is the test's too.
  SpellingTest() : home_(std::getenv("HOME") ? std::getenv("HOME") : "") {
    ::setenv("ENCHANT_CONFIG_DIR", config.path().c_str(), 1);
    ::setenv("HOME", config.path().c_str(), 1);
  }
  // The body runs before the members are destroyed, so neither variable still names the folder
  // when `config` goes. Members of a derived fixture, such as the app in SpellingCommands, are
  // gone before this runs and so see the redirected folders for their whole life.
  ~SpellingTest() override {
    ::unsetenv("ENCHANT_CONFIG_DIR");
    ::setenv("HOME", home_.c_str(), 1);
  }

  // The dictionary the user put where Enchant's Hunspell provider looks for theirs.
  void install_fixture_dictionary() {
    // Creates missing parents and accepts an existing folder. The copies below are stricter:
    // without an overwrite option copy_file throws when the target exists, so a test can call this
    // only once.
    std::filesystem::create_directories(config / "hunspell");
    // Hunspell needs the pair: the .aff file holds the affix rules and the .dic file the words.
    for (const char* file : {"qaa_QM.aff", "qaa_QM.dic"}) {
      std::filesystem::copy_file(std::string(LUMIPEN_SPELLING_FIXTURES) + "/" + file,
                                 config / ("hunspell/" + std::string(file)));
    }
  }

  // Keeps order and repeats, so comparing its result with a list also checks that each word is
  // reported once and in the order of the input.
  static std::vector<std::string> words_of(const std::vector<Misspelling>& misspelt) {
    std::vector<std::string> words;
    for (const auto& entry : misspelt) words.push_back(entry.word);
    return words;
  }

  TempDir config;

 private:
  // A copy rather than the getenv pointer, which the setenv in the constructor may invalidate. It
  // is taken in the initializer list, before HOME is changed.
  std::string home_;
};

// Language and region survive with their case normalised, while a script or variant is dropped:
// zh-Hant-TW gives zh_TW and de-CH-1996 gives de_CH. Refused are empty subtags, characters such as
// a space, dot, slash or @, a language of one or nine letters, and the last entry, whose subtags
// have at most eight characters each but which is 36 characters long in all.
TEST(EnchantLanguage, NamesTagsAsEnchantDoes) {
  const struct {
    const char* tag;
    // Holds nullopt where the text is no tag at all. A well-formed tag without a dictionary is a
    // different error, reported by the service.
    std::optional<std::string> name;
  } cases[] = {
      {"en-US", "en_US"},
      {"en_us", "en_US"},
      {"EN", "en"},
      {"de-CH-1996", "de_CH"},
      {"zh-Hant-TW", "zh_TW"},
      {"es-419", "es_419"},
      {"", std::nullopt},
      {"e", std::nullopt},
      {"en US", std::nullopt},
      {"en--US", std::nullopt},
      {"en-", std::nullopt},
      {"../en_US", std::nullopt},
      {"en_US.UTF-8", std::nullopt},
      {"en-US@euro", std::nullopt},
      {"abcdefghi", std::nullopt},
      {"en-US-aaaaaaaa-bbbbbbbb-cccccccc-ddd", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(enchant_language(c.tag), c.name) << c.tag;
}

TEST_F(SpellingTest, AnswersTheMisspeltWordsWithSuggestions) {
  SpellingService service;
  auto misspelt = service.check("en-US", {"The", "wrold", "is", "recieved", "wrold", "colour"}, 5);
  ASSERT_TRUE(misspelt) << misspelt.error().message;
  // Each unknown word once, in order; the British spelling is not American English.
  EXPECT_EQ(words_of(misspelt.value()), (std::vector<std::string>{"wrold", "recieved", "colour"}));
  // Index 1 is \"recieved\": the second \"wrold\" in the input adds no entry, so the answer has
  // three entries for four unknown words.
  const auto& suggestions = misspelt.value()[1].suggestions;
  ASSERT_FALSE(suggestions.empty());
  EXPECT_EQ(suggestions.front(), "received");
  EXPECT_LE(suggestions.size(), 5u);

  // A limit of 0 turns off the suggestions but not the report of the word. The tag is written with
  // an underscore here, which is accepted like the hyphen.
  auto without = service.check("en_US", {"wrold"}, 0);
  ASSERT_TRUE(without);
  ASSERT_EQ(without.value().size(), 1u);
  EXPECT_TRUE(without.value()[0].suggestions.empty());
}

TEST_F(SpellingTest, ALanguageWithoutADictionaryIsAnErrorUntilOneIsInstalled) {
  SpellingService service;
  // This has to fail before the dictionary is installed: it shows that the service does not hold
  // on to a failed lookup, since the same object succeeds below.
  auto missing = service.check("qaa-QM", {"house"}, 5);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "no dictionary for language `qaa-QM`");
  auto not_a_tag = service.check("qaa QM", {"house"}, 5);
  ASSERT_FALSE(not_a_tag);
  EXPECT_EQ(not_a_tag.error().message, "`qaa QM` is not a language tag");

  // Installed while the program runs: the same service finds it.
  install_fixture_dictionary();
  // The limit of 3 is a ceiling, not a promise: the one misspelt word comes back with a single
  // suggestion.
  auto found = service.check("qaa-QM", {"house", "houze", "boat"}, 3);
  ASSERT_TRUE(found) << found.error().message;
  ASSERT_EQ(words_of(found.value()), std::vector<std::string>{"houze"});
  EXPECT_EQ(found.value()[0].suggestions, std::vector<std::string>{"house"});
}

TEST_F(SpellingTest, AddedWordsStayAcrossRunsAndIgnoredOnesDoNot) {
  {
    // The scope ends this service before the list is read from disk and before the second one
    // starts, which stands in for a restart of the program.
    SpellingService service;
    ASSERT_TRUE(service.add_to_personal_list("en-US", "Lumipenn"));
    ASSERT_TRUE(service.ignore_for_session("en-US", "Quorvell"));
    // \"Zyxxot\" is the control: it was neither added nor ignored, so its report proves that the
    // checker still rejects unknown words.
    auto now = service.check("en-US", {"Lumipenn", "Quorvell", "Zyxxot"}, 0);
    ASSERT_TRUE(now);
    EXPECT_EQ(words_of(now.value()), std::vector<std::string>{"Zyxxot"});
  }
  // Enchant keeps the personal list in the user's folder, one file per language.
  std::ifstream list(config / "en_US.dic");
  std::string line;
  ASSERT_TRUE(std::getline(list, line));
  EXPECT_EQ(line, "Lumipenn");

  SpellingService next_run;
  auto later = next_run.check("en-US", {"Lumipenn", "Quorvell"}, 0);
  ASSERT_TRUE(later);
  EXPECT_EQ(words_of(later.value()), std::vector<std::string>{"Quorvell"});
  // `qab` is a well-formed tag, so this fails for want of a dictionary: a word cannot be added to
  // a language that has none.
  EXPECT_FALSE(next_run.add_to_personal_list("qab", "word"));
}

// The commands through the application's dispatcher: arguments refused on the calling thread,
// the work left to the worker.
class SpellingCommands : public SpellingTest {
 protected:
  // The commands look the service up in the app's managed state, and without this registration
  // they answer an error (see SpellingWithoutService). The base constructor has run by now, so the
  // service is created with the private folders in place.
  SpellingCommands() { app.state_registry().manage<Spelling>(); }

  // Sends one command through the dispatcher and returns its answer. An empty reply means the
  // dispatcher does not know the name; it becomes an error, so a mistyped command fails the test,
  // and `later` is then left unchanged. The flag must be read before take_answer, which consumes
  // the reply.
  webshell::CommandAnswer call(std::string name, Json args, bool* later = nullptr) {
    webshell::Invocation invocation{std::move(name), std::move(args), "main", std::nullopt};
    auto reply = handle_command(app, invocation);
    if (!reply) return webshell::make_error("not a command");
    if (later) *later = reply->is_later();
    return std::move(*reply).take_answer();
  }

  FakeApp app;
};

TEST_F(SpellingCommands, CheckAddAndIgnoreRunOnTheWorker) {
  // Starts opposite to the expected value, so a flag that was not set would fail the first check.
  bool later = false;
  auto answer =
      call("spell_check", {{"language", "en-US"}, {"words", {"good", "badd"}}, {"suggestions", 2}},
           &later);
  EXPECT_TRUE(later);
  ASSERT_TRUE(answer) << answer.error().message;
  ASSERT_EQ(answer.value().size(), 1u);
  EXPECT_EQ(answer.value()[0]["word"], "badd");
  EXPECT_EQ(answer.value()[0]["suggestions"].size(), 2u);

  answer = call("spell_add_word", {{"language", "en-US"}, {"word", "badd"}}, &later);
  EXPECT_TRUE(later);
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(answer.value(), Json(nullptr));
  answer = call("spell_ignore_word", {{"language", "en-US"}, {"word", "goood"}}, &later);
  EXPECT_TRUE(later);
  ASSERT_TRUE(answer) << answer.error().message;
  // Both words were unknown before, and the empty array shows that the commands share one service:
  // what one call adds or ignores holds for the next.
  answer = call("spell_check", {{"language", "en-US"}, {"words", {"badd", "goood"}}});
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer.value(), Json::array());
}

TEST_F(SpellingCommands, RefusesBadArgumentsBeforeAnyWork) {
  // One byte over the limit, and the list below is one word over its own, so both test the exact
  // boundary.
  const std::string long_word(kMaxSpellingWordBytes + 1, 'a');
  const Json too_many(std::vector<std::string>(kMaxSpellingWords + 1, "a"));
  // Messages count words from zero: in {\"fine\", 3} the bad entry is word 1. The first case lacks
  // both keys and is refused for `language`, which fixes the order in which arguments are checked.
  const struct {
    const char* command;
    Json args;
    std::string error;
  } cases[] = {
      {"spell_check", Json::object(),
       "invalid args `language` for command `spell_check`: command spell_check missing required "
       "key language"},
      {"spell_check",
       {{"language", 7}, {"words", Json::array()}},
       "invalid args `language` for command `spell_check`: invalid type: number `7`, expected a "
       "language tag"},
      {"spell_check",
       {{"language", "en US"}, {"words", Json::array()}},
       "invalid args `language` for command `spell_check`: `\"en US\"` is not a language tag"},
      {"spell_check",
       {{"language", "en"}},
       "invalid args `words` for command `spell_check`: command spell_check missing required key "
       "words"},
      {"spell_check",
       {{"language", "en"}, {"words", "word"}},
       "invalid args `words` for command `spell_check`: expected an array of words, got \"word\""},
      {"spell_check",
       {{"language", "en"}, {"words", {"fine", 3}}},
       "invalid args `words` for command `spell_check`: word 1 is not a string: 3"},
      {"spell_check",
       {{"language", "en"}, {"words", {""}}},
       "invalid args `words` for command `spell_check`: word 0 is empty"},
      {"spell_check",
       {{"language", "en"}, {"words", {"ok", long_word}}},
       "invalid args `words` for command `spell_check`: word 1 is longer than 100 bytes"},
      {"spell_check",
       {{"language", "en"}, {"words", too_many}},
       "invalid args `words` for command `spell_check`: at most 1000 words in one call, got 1001"},
      {"spell_check",
       {{"language", "en"}, {"words", Json::array()}, {"suggestions", 11}},
       "invalid args `suggestions` for command `spell_check`: expected a whole number from 0 to "
       "10, got 11"},
      {"spell_check",
       {{"language", "en"}, {"words", Json::array()}, {"suggestions", -1}},
       "invalid args `suggestions` for command `spell_check`: expected a whole number from 0 to "
       "10, got -1"},
      {"spell_check",
       {{"language", "en"}, {"words", Json::array()}, {"suggestions", "2"}},
       "invalid args `suggestions` for command `spell_check`: expected a whole number from 0 to "
       "10, got \"2\""},
      {"spell_add_word",
       {{"language", "en"}},
       "invalid args `word` for command `spell_add_word`: command spell_add_word missing required "
       "key word"},
      {"spell_add_word",
       {{"language", "en"}, {"word", Json::array()}},
       "invalid args `word` for command `spell_add_word`: the word is not a string: []"},
      {"spell_ignore_word",
       {{"word", "x"}},
       "invalid args `language` for command `spell_ignore_word`: command spell_ignore_word "
       "missing required key language"},
      {"spell_ignore_word",
       {{"language", "en"}, {"word", long_word}},
       "invalid args `word` for command `spell_ignore_word`: the word is longer than 100 bytes"},
  };
  for (const auto& c : cases) {
    // Starts true, so the check below passes only if the reply was marked as immediate, meaning
    // that the refusal came on the calling thread and not from the worker.
    bool later = true;
    auto answer = call(c.command, c.args, &later);
    ASSERT_FALSE(answer) << c.args.dump();
    EXPECT_FALSE(later) << c.args.dump();
    EXPECT_EQ(answer.error().message, c.error);
  }
}

// These tags are well formed and pass the argument checks, so the failure comes from the service.
// Its text is prefixed with the command name instead of the \"invalid args\" wording.
TEST_F(SpellingCommands, NameTheCommandWhenTheLanguageHasNoDictionary) {
  for (const char* command : {"spell_add_word", "spell_ignore_word"}) {
    auto answer = call(command, {{"language", "qab-QM"}, {"word", "house"}});
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().message,
              std::string(command) + ": no dictionary for language `qab-QM`");
  }
  auto answer = call("spell_check", {{"language", "qab-QM"}, {"words", {"house"}}});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().message, "spell_check: no dictionary for language `qab-QM`");
  // An empty batch asks whether the language has a dictionary.
  answer = call("spell_check", {{"language", "qab"}, {"words", Json::array()}});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().message, "spell_check: no dictionary for language `qab`");
}

// Uses no fixture because `Spelling` must not be registered. The arguments are valid, so the
// missing service is the only reason left for an error.
TEST(SpellingWithoutService, AnswersAnError) {
  FakeApp app;
  webshell::Invocation call{
      "spell_check", {{"language", "en"}, {"words", Json::array()}}, "main", std::nullopt};
  auto reply = handle_command(app, call);
  // The command is still recognised without its service: the reply exists and carries the error.
  // The check also guards the dereference below.
  ASSERT_TRUE(reply);
  auto answer = std::move(*reply).take_answer();
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().message, "spell_check: spelling is not available");
}

}  // namespace
}  // namespace lumipen
