// Spelling in the document: the engine's proofing configuration and context-menu items for each
// engine instance, the View menu's Check Spelling toggle (remembered in local storage) and the
// note of a language that has no dictionary. One per page: what is learnt about words and the
// words ignored last for the whole run, across documents.
//
// API
//   createSpelling({ service, storage, note, currentInstance })
//     service: { check(language, words, suggestions), add(language, word), ignore(language, word) }
//     note:    { set(key, text|null) } the status line (spelling-note.js)
//     currentInstance(): the open document's engine instance, or null
//   spelling.engineOptions()    { proofing, contextMenu } for a new instance (fresh objects: the
//                               engine writes into its configuration)
//   spelling.enabled            whether spelling is checked
//   spelling.toggle()           turns checking off or on, for the open document and later ones
import { createSpellingProvider } from './spelling-provider.js';

export const CHECK_SPELLING_KEY = 'lumipen.checkSpelling';
export const ADD_TO_DICTIONARY_LABEL = 'Add to Dictionary';
const MAX_SUGGESTIONS = 5;
const NOTE_KEY = 'spelling';

// The user's language: the locale the page runs in (WebKit takes it from the environment). The
// C and POSIX locales name no language: the first real tag, else American English, is used.
const LANGUAGE_TAG = /^[a-z]{2,3}(?:-[a-z0-9]{1,8})*$/i;
export function userLanguage(languages = [navigator.language, ...(navigator.languages ?? [])]) {
  return languages.find((tag) => LANGUAGE_TAG.test(tag ?? '')) ?? 'en-US';
}

function languageName(tag) {
  try {
    return new Intl.DisplayNames(['en'], { type: 'language' }).of(tag) || tag;
  } catch {
    return tag;
  }
}

// The words squiggled on the painted pages, as one console line (the application's tests and
// anyone debugging read it). Called once the engine has painted a result: it paints right after
// it reports a check done or a word accepted, in the same task, hence the microtask.
function reportSquiggles() {
  queueMicrotask(() => {
    const words = [...document.querySelectorAll('.sd-proofing-spelling')].map((element) => element.textContent);
    console.info(`[spelling] squiggles: ${words.length ? [...new Set(words)].join(', ') : 'none'}`);
  });
}

// The engine's editor under the instance, whose proofing can be reconfigured.
function presentationEditorOf(instance) {
  const documents = instance?.superdocStore?.documents ?? [];
  return documents[0]?.getPresentationEditor?.() ?? instance?.activeEditor?.presentationEditor ?? null;
}

export function createSpelling({ service, storage, note, currentInstance }) {
  let enabled = storage.getItem(CHECK_SPELLING_KEY) !== 'off';
  const ignored = new Set();
  const missing = [];

  function showNote() {
    let text = null;
    if (!enabled) text = 'Spelling is not checked';
    else if (missing.length) text = `No spelling dictionary for ${missing.map(languageName).join(', ')}`;
    note.set(NOTE_KEY, text);
  }

  const provider = createSpellingProvider({
    checkWords: (language, words, suggestions) => service.check(language, words, suggestions),
    acceptWord: (language, word, forGood) => (forGood ? service.add(language, word) : service.ignore(language, word)),
    onMissingDictionary: (language) => {
      missing.push(language);
      console.info(`[spelling] no dictionary for ${language}`);
      showNote();
    },
    onChecked: ({ segments, words, asked, ms, serviceMs }) => {
      console.info(
        `[spelling] checked ${segments} paragraphs, ${words} words (${asked} asked) in ${ms.toFixed(1)} ms, ` +
          `service ${serviceMs.toFixed(1)} ms`,
      );
    },
    maxSuggestions: MAX_SUGGESTIONS,
  });

  // "Add to Dictionary" beside the engine's own suggestions and "Ignore".
  const addToDictionary = {
    id: 'proofing-add-to-dictionary',
    label: ADD_TO_DICTIONARY_LABEL,
    showWhen: (context) => context.trigger === 'click' && !!context.proofingContext?.word,
    action: async (_editor, context) => {
      const proofing = context?.proofingContext;
      if (!proofing?.word) return;
      const language = proofing.issue?.providerMeta?.language ?? userLanguage();
      // The squiggle goes at once (the engine's own suppression); the word is known from now on.
      proofing.ignoreWord(proofing.word);
      reportSquiggles();
      try {
        await provider.accept(language, proofing.word, { forGood: true });
        console.info(`[spelling] added ${proofing.word} (${language})`);
      } catch (error) {
        console.warn(`[spelling] could not add ${proofing.word}: ${error}`);
      }
    },
  };

  // The engine's "Ignore" lasts for its document: the word is also ignored in later documents
  // of this run.
  function menuProvider(context, sections) {
    for (const section of sections) {
      if (section.id !== 'proofing') continue;
      const shown = section.items.filter((item) => !item.showWhen || item.showWhen(context));
      if (shown.length) console.info(`[spelling] menu: ${shown.map((item) => item.label).join(' | ')}`);
      section.items = section.items.map((item) => {
        if (item.id !== 'proofing-ignore') return item;
        return {
          ...item,
          action: async (editor, context) => {
            await item.action(editor, context);
            reportSquiggles();
            const proofing = context?.proofingContext;
            if (!proofing?.word) return;
            ignored.add(proofing.word.normalize('NFC').toLowerCase());
            const language = proofing.issue?.providerMeta?.language ?? userLanguage();
            provider.accept(language, proofing.word, { forGood: false }).catch((error) => {
              console.warn(`[spelling] could not ignore ${proofing.word}: ${error}`);
            });
          },
        };
      });
    }
    return sections;
  }

  function proofingConfig() {
    return {
      enabled,
      provider,
      defaultLanguage: userLanguage(),
      maxSuggestions: MAX_SUGGESTIONS,
      ignoredWords: [...ignored],
      onProofingError: (error) => console.warn(`[spelling] ${error.kind}: ${error.message}`),
      onStatusChange: (status) => {
        if (status === 'idle') reportSquiggles();
      },
    };
  }

  showNote();
  console.info(`[spelling] ${enabled ? 'on' : 'off'}`);

  return {
    get enabled() {
      return enabled;
    },
    engineOptions() {
      return {
        proofing: proofingConfig(),
        contextMenu: { items: [{ id: 'proofing', items: [addToDictionary] }], menuProvider },
      };
    },
    toggle() {
      enabled = !enabled;
      storage.setItem(CHECK_SPELLING_KEY, enabled ? 'on' : 'off');
      const editor = presentationEditorOf(currentInstance());
      if (editor) editor.updateProofingConfig(enabled ? { ...proofingConfig(), enabled: true } : { enabled: false });
      console.info(`[spelling] ${enabled ? 'on' : 'off'}`);
      if (!enabled) reportSquiggles();
      showNote();
    },
  };
}
