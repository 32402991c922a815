// Spelling from the system's dictionaries, through Enchant 2: whatever dictionaries its providers
// find (Hunspell's under /usr/share/hunspell, the user's own under ~/.config/enchant), and the
// user's personal word list as Enchant keeps it (~/.config/enchant/<language>.dic).
//
// Enchant is not thread-safe: one mutex serialises every call. The commands run on the bridge's
// worker, never on the run loop (a batch with suggestions can take tens of milliseconds).
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "webshell/app.hpp"

struct str_enchant_broker;
struct str_enchant_dict;

namespace lumipen {

// What one call may carry: the page splits longer batches and leaves longer words unchecked.
inline constexpr std::size_t kMaxSpellingWords = 1000;
inline constexpr std::size_t kMaxSpellingWordBytes = 100;
inline constexpr std::size_t kMaxSpellingSuggestions = 10;
// Suggestions per misspelt word when the call does not say.
inline constexpr std::size_t kDefaultSpellingSuggestions = 5;

// Enchant's name of a language tag: "en-US" and "en_us" are "en_US", "de-CH-1996" is "de_CH",
// "zh-Hant-TW" is "zh_TW" (Enchant knows languages and regions only). nullopt when `tag` is not
// a language tag (2 to 8 letters, then subtags of 1 to 8 letters or digits joined by '-' or
// '_', at most 35 characters in all).
std::optional<std::string> enchant_language(std::string_view tag);

struct Misspelling {
  std::string word;
  std::vector<std::string> suggestions;  // best first
};

class SpellingService {
 public:
  // Nothing is loaded until the first call: a later launch that hands its request to the
  // running instance never starts Enchant.
  SpellingService() = default;
  ~SpellingService();
  SpellingService(const SpellingService&) = delete;
  SpellingService& operator=(const SpellingService&) = delete;

  // The words of `words` the dictionary of `language` does not know (in the order given, each
  // once), with at most `max_suggestions` suggestions each. Fails when `language` is not a tag
  // or has no dictionary ("no dictionary for language `<tag>`").
  webshell::Result<std::vector<Misspelling>> check(std::string_view language,
                                                   const std::vector<std::string>& words,
                                                   std::size_t max_suggestions);
  // Adds `word` to the user's personal word list of `language`: known from now on, in this and
  // every later run.
  webshell::Result<void> add_to_personal_list(std::string_view language, std::string_view word);
  // Accepts `word` in `language` until the program ends.
  webshell::Result<void> ignore_for_session(std::string_view language, std::string_view word);

 private:
  webshell::Result<str_enchant_dict*> dictionary(std::string_view language);

  std::mutex mutex_;
  str_enchant_broker* broker_ = nullptr;
  std::map<std::string, str_enchant_dict*, std::less<>> dictionaries_;  // by Enchant's name
};

// The managed value: the service shared with the work the commands leave to the worker, which
// must own what it uses.
struct Spelling {
  std::shared_ptr<SpellingService> service = std::make_shared<SpellingService>();
};

}  // namespace lumipen
