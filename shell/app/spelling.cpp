#include "spelling.hpp"

#include <enchant.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <utility>

namespace lumipen {
namespace {

using webshell::CommandAnswer;
using webshell::CommandReply;
using webshell::Error;
using webshell::Json;
using webshell::make_error;
using webshell::Result;

constexpr std::size_t kMaxTagLength = 35;
constexpr std::size_t kMaxSubtagLength = 8;
constexpr std::size_t kDefaultSuggestions = 5;

bool is_alpha(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }
bool is_digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

Error no_dictionary(std::string_view language) {
  return make_error("no dictionary for language `" + std::string(language) + "`");
}

}  // namespace

std::optional<std::string> enchant_language(std::string_view tag) {
  if (tag.empty() || tag.size() > kMaxTagLength) return std::nullopt;
  std::vector<std::string_view> subtags;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= tag.size(); ++i) {
    if (i == tag.size() || tag[i] == '-' || tag[i] == '_') {
      subtags.push_back(tag.substr(start, i - start));
      start = i + 1;
    }
  }
  const std::string_view primary = subtags.front();
  if (primary.size() < 2 || primary.size() > kMaxSubtagLength ||
      !std::all_of(primary.begin(), primary.end(), is_alpha)) {
    return std::nullopt;
  }
  std::string name = lower(primary);
  bool region_found = false;
  for (std::size_t i = 1; i < subtags.size(); ++i) {
    const std::string_view subtag = subtags[i];
    if (subtag.empty() || subtag.size() > kMaxSubtagLength ||
        !std::all_of(subtag.begin(), subtag.end(),
                     [](char c) { return is_alpha(c) || is_digit(c); })) {
      return std::nullopt;
    }
    // The region is two letters or three digits; scripts and variants are not Enchant's.
    const bool region =
        (subtag.size() == 2 && std::all_of(subtag.begin(), subtag.end(), is_alpha)) ||
        (subtag.size() == 3 && std::all_of(subtag.begin(), subtag.end(), is_digit));
    if (region && !region_found) {
      name += "_" + upper(subtag);
      region_found = true;
    }
  }
  return name;
}

SpellingService::~SpellingService() {
  std::lock_guard lock(mutex_);
  if (!broker_) return;
  for (auto& [name, dict] : dictionaries_) enchant_broker_free_dict(broker_, dict);
  enchant_broker_free(broker_);
}

Result<EnchantDict*> SpellingService::dictionary(std::string_view language) {
  auto name = enchant_language(language);
  if (!name) return make_error("`" + std::string(language) + "` is not a language tag");
  if (auto found = dictionaries_.find(*name); found != dictionaries_.end()) return found->second;
  if (!broker_) broker_ = enchant_broker_init();
  if (!broker_) return make_error("spelling is not available: Enchant did not start");
  // A language without a dictionary is asked again next time: the user may install one while
  // the program runs.
  if (!enchant_broker_dict_exists(broker_, name->c_str())) return no_dictionary(language);
  EnchantDict* dict = enchant_broker_request_dict(broker_, name->c_str());
  if (!dict) return no_dictionary(language);
  dictionaries_.emplace(*name, dict);
  return dict;
}

Result<std::vector<Misspelling>> SpellingService::check(std::string_view language,
                                                        const std::vector<std::string>& words,
                                                        std::size_t max_suggestions) {
  std::lock_guard lock(mutex_);
  auto dict = dictionary(language);
  if (!dict) return dict.error();
  std::vector<Misspelling> misspelt;
  std::set<std::string_view> seen;
  for (const std::string& word : words) {
    if (!seen.insert(word).second) continue;
    const int verdict =
        enchant_dict_check(dict.value(), word.data(), static_cast<ssize_t>(word.size()));
    if (verdict == 0) continue;
    if (verdict < 0) {
      const char* why = enchant_dict_get_error(dict.value());
      return make_error("spelling check of `" + word +
                        "` failed: " + (why ? why : "unknown error"));
    }
    Misspelling entry{word, {}};
    if (max_suggestions > 0) {
      std::size_t count = 0;
      char** suggestions = enchant_dict_suggest(dict.value(), word.data(),
                                                static_cast<ssize_t>(word.size()), &count);
      for (std::size_t i = 0; suggestions && i < count && i < max_suggestions; ++i) {
        entry.suggestions.emplace_back(suggestions[i]);
      }
      if (suggestions) enchant_dict_free_string_list(dict.value(), suggestions);
    }
    misspelt.push_back(std::move(entry));
  }
  return misspelt;
}

Result<void> SpellingService::add_to_personal_list(std::string_view language,
                                                   std::string_view word) {
  std::lock_guard lock(mutex_);
  auto dict = dictionary(language);
  if (!dict) return dict.error();
  enchant_dict_add(dict.value(), word.data(), static_cast<ssize_t>(word.size()));
  return {};
}

Result<void> SpellingService::ignore_for_session(std::string_view language, std::string_view word) {
  std::lock_guard lock(mutex_);
  auto dict = dictionary(language);
  if (!dict) return dict.error();
  enchant_dict_add_to_session(dict.value(), word.data(), static_cast<ssize_t>(word.size()));
  return {};
}

// ---- the commands ----

namespace {

// Reads a call's arguments; every refusal names the key and the command.
class SpellingArgs {
 public:
  explicit SpellingArgs(const webshell::Invocation& call) : call_(call) {}

  Error refusal(std::string_view key, const std::string& reason) const {
    return make_error("invalid args `" + std::string(key) + "` for command `" + call_.command +
                      "`: " + reason);
  }

  Result<const Json*> member(std::string_view key) const {
    const Json& args = call_.args;
    const auto it = args.is_object() ? args.find(key) : args.end();
    if (!args.is_object() || it == args.end()) {
      return refusal(key, "command " + call_.command + " missing required key " + std::string(key));
    }
    return &*it;
  }

  static std::string shown(const Json& value) {
    std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    constexpr std::size_t kShown = 60;
    if (text.size() > kShown) text = text.substr(0, kShown) + "…";
    return text;
  }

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
    if (!value.is_string()) {
      return refusal(key, std::string(which) + " is not a string: " + shown(value));
    }
    const auto& text = value.get_ref<const std::string&>();
    if (text.empty()) return refusal(key, std::string(which) + " is empty");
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

  Result<std::vector<std::string>> words() const {
    auto value = member("words");
    if (!value) return value.error();
    const Json& list = *value.value();
    if (!list.is_array()) return refusal("words", "expected an array of words, got " + shown(list));
    if (list.size() > kMaxSpellingWords) {
      return refusal("words", "at most " + std::to_string(kMaxSpellingWords) +
                                  " words in one call, got " + std::to_string(list.size()));
    }
    std::vector<std::string> words;
    words.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
      auto one = word("words", list[i], "word " + std::to_string(i));
      if (!one) return one.error();
      words.push_back(std::move(one).value());
    }
    return words;
  }

  // Optional: kDefaultSuggestions when absent.
  Result<std::size_t> suggestions() const {
    const Json& args = call_.args;
    const auto it = args.find("suggestions");
    if (it == args.end()) return kDefaultSuggestions;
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
  Json list = Json::array();
  for (const Misspelling& entry : misspelt) {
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
  return CommandReply::later(
      [service = std::move(service), command = call.command, language = std::move(language).value(),
       words = std::move(words).value(), suggestions = suggestions.value()]() -> CommandAnswer {
        auto misspelt = service->check(language, words, suggestions);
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
    auto done = for_good ? service->add_to_personal_list(language, word)
                         : service->ignore_for_session(language, word);
    if (!done) return named(command, done.error());
    return Json(nullptr);
  });
}

}  // namespace

std::optional<CommandReply> handle_spelling_command(webshell::App& app,
                                                    webshell::Invocation& call) {
  const std::string& name = call.command;
  if (name != "spell_check" && name != "spell_add_word" && name != "spell_ignore_word") {
    return std::nullopt;
  }
  if (!app.state_registry().has<Spelling>()) {
    return CommandReply(make_error(name + ": spelling is not available"));
  }
  std::shared_ptr<SpellingService> service = app.state<Spelling>().service;
  if (name == "spell_check") return spell_check(std::move(service), call);
  return spell_accept(std::move(service), call, name == "spell_add_word");
}

}  // namespace lumipen
