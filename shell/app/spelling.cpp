/*
 * Maps language tags to Enchant dictionary names and answers spelling questions from dictionaries
 * opened on demand. The check, add and ignore methods each take the mutex and then ask
 * dictionary() for a handle; it starts the broker on first use and stores each handle under its
 * Enchant name, so "en-US" and "en_us" share one. The handles stay open until the destructor
 * returns them to the broker.
 */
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

// The cast matters: std::isalpha is undefined for negative values, and bytes of UTF-8 letters are
// negative where char is signed.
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
  // Runs one step past the end so that the last subtag is closed too; the size test comes first,
  // so tag[i] is not read there. "en-" yields "en" and an empty subtag, which is refused below.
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
  // For "sr-Latn-RS" the name starts as "sr", "Latn" passes the form check but adds nothing, and
  // "RS" makes it "sr_RS".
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
    // Only the first region counts: "en-US-GB" gives "en_US". Later subtags are still checked for
    // form, so a malformed one refuses the whole tag.
    if (region && !region_found) {
      name += "_" + upper(subtag);
      region_found = true;
    }
  }
  return name;
}

// Dictionaries go back before the broker that issued them is freed. Without a broker none was ever
// opened, so there is nothing to release.
SpellingService::~SpellingService() {
  std::lock_guard lock(mutex_);
  if (!broker_) return;
  for (auto& [name, dict] : dictionaries_) enchant_broker_free_dict(broker_, dict);
  enchant_broker_free(broker_);
}

// The caller must hold mutex_; locking it again here would be wrong, as std::mutex is not
// recursive. The returned handle stays the service's property and must not be freed by the caller.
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
  // A request can fail even after the existence test. Storing the null would make later calls
  // return it as a success.
  if (!dict) return no_dictionary(language);
  dictionaries_.emplace(*name, dict);
  return dict;
}

// The lock is held for the whole batch. An error on one word discards the misspellings gathered
// before it.
Result<std::vector<Misspelling>> SpellingService::check(std::string_view language,
                                                        const std::vector<std::string>& words,
                                                        std::size_t max_suggestions) {
  std::lock_guard lock(mutex_);
  auto dict = dictionary(language);
  if (!dict) return dict.error();
  std::vector<Misspelling> misspelt;
  // Views into `words`, which outlives the set. Comparison is by exact bytes, so "Word" and "word"
  // are checked separately.
  std::set<std::string_view> seen;
  for (const std::string& word : words) {
    if (!seen.insert(word).second) continue;
    const int verdict =
        enchant_dict_check(dict.value(), word.data(), static_cast<ssize_t>(word.size()));
    // Enchant answers 0 for a known word, a positive number for an unknown one and a negative
    // number for an error.
    if (verdict == 0) continue;
    if (verdict < 0) {
      const char* why = enchant_dict_get_error(dict.value());
      return make_error("spelling check of `" + word +
                        "` failed: " + (why ? why : "unknown error"));
    }
    Misspelling entry{word, {}};
    // With a maximum of 0 the word is still reported, with an empty list, and the slow search is
    // skipped.
    if (max_suggestions > 0) {
      std::size_t count = 0;
      char** suggestions = enchant_dict_suggest(dict.value(), word.data(),
                                                static_cast<ssize_t>(word.size()), &count);
      // Suggestions may be null when there are none. With 8 found and a maximum of 5, the first 5
      // are copied before Enchant's list is freed.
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
  // The length is passed because a string_view need not end in a null byte. Enchant returns no
  // status here, so the only failures reported are those of dictionary().
  enchant_dict_add(dict.value(), word.data(), static_cast<ssize_t>(word.size()));
  return {};
}

Result<void> SpellingService::ignore_for_session(std::string_view language, std::string_view word) {
  std::lock_guard lock(mutex_);
  auto dict = dictionary(language);
  if (!dict) return dict.error();
  // The word is kept with the open dictionary, whose handle stays in dictionaries_, so later
  // checks in that language accept it.
  enchant_dict_add_to_session(dict.value(), word.data(), static_cast<ssize_t>(word.size()));
  return {};
}

}  // namespace lumipen
