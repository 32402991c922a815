/*
 * Answers the page's spelling commands in two stages. A handler first fetches the shared service
 * and checks the arguments, refusing bad ones at once. The Enchant work then goes into a callback
 * given to CommandReply::later, which owns copies of all it uses and turns the result into JSON or
 * an error bearing the command's name.
 */
#include "spelling_commands.hpp"

#include <algorithm>
#include <cctype>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "spelling.hpp"

namespace lumipen {
using webshell::App;
using webshell::CommandAnswer;
using webshell::CommandReply;
using webshell::Error;
using webshell::Invocation;
using webshell::Json;
using webshell::make_error;
using webshell::Result;

namespace {

// Reads a call's arguments; every refusal names the key and the command.
class SpellingArgs {
 public:
  // Keeps only a reference, so the reader must not outlive the call; the deferred callbacks
  // capture the values read, not the reader.
  explicit SpellingArgs(const webshell::Invocation& call) : call_(call) {}

  Error refusal(std::string_view key, const std::string& reason) const {
    return make_error("invalid args `" + std::string(key) + "` for command `" + call_.command +
                      "`: " + reason);
  }

  // The pointer leads into the call's own arguments and is valid only as long as they are.
  // Arguments that are not an object, such as null or an array, are treated as lacking the key.
  Result<const Json*> member(std::string_view key) const {
    const Json& args = call_.args;
    const auto it = args.is_object() ? args.find(key) : args.end();
    if (!args.is_object() || it == args.end()) {
      return refusal(key, "command " + call_.command + " missing required key " + std::string(key));
    }
    return &*it;
  }

  static std::string shown(const Json& value) {
    // The replace handler substitutes invalid UTF-8; the default one would throw while an error
    // message is being built.
    std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    constexpr std::size_t kShown = 60;
    // Keeps a refusal short even when the page sent a huge value: a 500-byte dump is cut to its
    // first 60 bytes and an ellipsis.
    if (text.size() > kShown) text = text.substr(0, kShown) + "…";
    return text;
  }

  // Checking the tag here refuses a malformed one before any work is deferred. The tag is returned
  // as the page wrote it, not in Enchant's form; the service converts it again and quotes the
  // original in its errors.
  Result<std::string> language() const {
    auto value = member("language");
    if (!value) return value.error();
    if (!value.value()->is_string()) {
      return refusal("language", "invalid type: " + std::string(value.value()->type_name()) + " `" +
                                     shown(*value.value()) + "`, expected a language tag");
    }
    const auto& tag = value.value()->get_ref<const std::string&>();
    if (!enchant_language(tag))
      return refusal("language", "`" + shown(tag) + "` is not a language tag");
    return tag;
  }

  // One word: not empty, at most kMaxSpellingWordBytes bytes of UTF-8 (the bridge's JSON).
  Result<std::string> word(std::string_view key, const Json& value, std::string_view which) const {
    // The type test must come before get_ref, which throws on a value of another type. `which`
    // names the word in the message.
    if (!value.is_string()) {
      return refusal(key, std::string(which) + " is not a string: " + shown(value));
    }
    const auto& text = value.get_ref<const std::string&>();
    if (text.empty()) return refusal(key, std::string(which) + " is empty");
    // The limit counts bytes, not letters: "é" takes two bytes in UTF-8, so 50 of them just fit
    // and 51 are refused.
    if (text.size() > kMaxSpellingWordBytes) {
      return refusal(key, std::string(which) + " is longer than " +
                              std::to_string(kMaxSpellingWordBytes) + " bytes");
    }
    return text;
  }

  Result<std::string> word() const {
    auto value = member("word");
    if (!value) return value.error();
    return word("word", *value.value(), "the word");
  }

  // An empty array is valid and yields no words. One bad word refuses the whole call, so the page
  // never gets a partial check.
  Result<std::vector<std::string>> words() const {
    auto value = member("words");
    if (!value) return value.error();
    const Json& list = *value.value();
    if (!list.is_array()) return refusal("words", "expected an array of words, got " + shown(list));
    // Tested before anything is reserved or copied: 1000 words pass, 1001 are refused.
    if (list.size() > kMaxSpellingWords) {
      return refusal("words", "at most " + std::to_string(kMaxSpellingWords) +
                                  " words in one call, got " + std::to_string(list.size()));
    }
    std::vector<std::string> words;
    words.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
      // Positions count from 0, as in the page's array: an empty third entry is reported as "word
      // 2 is empty".
      auto one = word("words", list[i], "word " + std::to_string(i));
      if (!one) return one.error();
      words.push_back(std::move(one).value());
    }
    return words;
  }

  // Optional: kDefaultSpellingSuggestions when absent.
  Result<std::size_t> suggestions() const {
    const Json& args = call_.args;
    // spell_check calls language() first, which has already refused arguments that are not an
    // object.
    const auto it = args.find("suggestions");
    if (it == args.end()) return kDefaultSpellingSuggestions;
    // The integer test guards the conversions after it, which throw on a string or null. It also
    // refuses 5.0, which JSON parses as a float. An unsigned value too large for long long turns
    // negative and fails the first comparison: 18446744073709551615 becomes -1.
    if (!it->is_number_integer() || it->get<long long>() < 0 ||
        it->get<long long>() > static_cast<long long>(kMaxSpellingSuggestions)) {
      return refusal("suggestions", "expected a whole number from 0 to " +
                                        std::to_string(kMaxSpellingSuggestions) + ", got " +
                                        shown(*it));
    }
    return static_cast<std::size_t>(it->get<long long>());
  }

 private:
  const webshell::Invocation& call_;
};

Json misspellings_json(const std::vector<Misspelling>& misspelt) {
  // Starts as an array so that a text without mistakes gives [] and not null.
  Json list = Json::array();
  for (const Misspelling& entry : misspelt) {
    // The two pairs become one object, for example {"word": "teh", "suggestions": ["the"]}.
    list.push_back({{"word", entry.word}, {"suggestions", entry.suggestions}});
  }
  return list;
}

// Errors of the work carry the command's name, so that the page's message says which one failed.
CommandAnswer named(const std::string& command, Error error) {
  return make_error(command + ": " + error.message);
}

CommandReply spell_check(std::shared_ptr<SpellingService> service,
                         const webshell::Invocation& call) {
  SpellingArgs args(call);
  auto language = args.language();
  if (!language) return CommandAnswer(language.error());
  auto words = args.words();
  if (!words) return CommandAnswer(words.error());
  auto suggestions = args.suggestions();
  if (!suggestions) return CommandAnswer(suggestions.error());
  // The callback runs after this function has returned, so it captures no reference to `call`. Its
  // shared_ptr keeps the service alive until the work is done.
  return CommandReply::later(
      [service = std::move(service), command = call.command, language = std::move(language).value(),
       words = std::move(words).value(), suggestions = suggestions.value()]() -> CommandAnswer {
        auto misspelt = service->check(language, words, suggestions);
        // A missing dictionary shows up only here, since dictionaries are opened by the deferred
        // work and not while arguments are read.
        if (!misspelt) return named(command, misspelt.error());
        return misspellings_json(misspelt.value());
      });
}

// spell_add_word and spell_ignore_word: one word of one language.
CommandReply spell_accept(std::shared_ptr<SpellingService> service,
                          const webshell::Invocation& call, bool for_good) {
  SpellingArgs args(call);
  auto language = args.language();
  if (!language) return CommandAnswer(language.error());
  auto word = args.word();
  if (!word) return CommandAnswer(word.error());
  return CommandReply::later([service = std::move(service), command = call.command, for_good,
                              language = std::move(language).value(),
                              word = std::move(word).value()]() -> CommandAnswer {
    // Both branches need a dictionary for the language, so accepting a word fails where checking
    // it would.
    auto done = for_good ? service->add_to_personal_list(language, word)
                         : service->ignore_for_session(language, word);
    if (!done) return named(command, done.error());
    // Success carries no data, so the page receives null.
    return Json(nullptr);
  });
}

// The service, or the refusal of a command that needs one.
Result<std::shared_ptr<SpellingService>> service_of(App& app, const Invocation& call) {
  // Asked before state<Spelling>() so that an app without the service gets a refusal for this
  // command.
  if (!app.state_registry().has<Spelling>()) {
    return make_error(call.command + ": spelling is not available");
  }
  return app.state<Spelling>().service;
}

CommandReply spell_check_command(App& app, Invocation& call) {
  auto service = service_of(app, call);
  if (!service) return service.error();
  return spell_check(std::move(service).value(), call);
}

CommandReply spell_add_word_command(App& app, Invocation& call) {
  auto service = service_of(app, call);
  if (!service) return service.error();
  // True sends the word to the personal list, which outlasts this run; spell_ignore_word passes
  // false and differs in nothing else.
  return spell_accept(std::move(service).value(), call, true);
}

CommandReply spell_ignore_word_command(App& app, Invocation& call) {
  auto service = service_of(app, call);
  if (!service) return service.error();
  return spell_accept(std::move(service).value(), call, false);
}

// A new command needs a row here and a handler with the same parameters and return type.
constexpr Command kSpellingCommands[] = {
    {"spell_check", spell_check_command},
    {"spell_add_word", spell_add_word_command},
    {"spell_ignore_word", spell_ignore_word_command},
};

}  // namespace

// The array has static storage, so it remains valid after the return.
CommandTable spelling_commands() { return kSpellingCommands; }

}  // namespace lumipen
