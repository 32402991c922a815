// The spelling's notes (the "no dictionary" note), each under its own key, shown in the status
// bar's note slots: never an alert, never in the way of the document.
//
// API
//   createStatusNote() → { set(key, text|null), text() }
import { setStatusNote } from '../status-bar.js';

export function createStatusNote() {
  const notes = new Map();
  return {
    set(key, text) {
      if (text) notes.set(key, text);
      else notes.delete(key);
      setStatusNote(key, text || null);
    },
    text: () => [...notes.values()].join(' · '),
  };
}
