// A line of notes at the foot of the window, each under its own key (the spelling's "no
// dictionary" note): shown while any is set, never in the way of the document (it takes no
// pointer events) and never an alert.
//
// API
//   createStatusNote(doc = document) → { set(key, text|null), text() }
export function createStatusNote(doc = document) {
  const notes = new Map();
  let element = null;

  function render() {
    const text = [...notes.values()].join(' · ');
    if (!element && text) {
      element = doc.createElement('div');
      element.className = 'status-note';
      element.setAttribute('role', 'status');
      doc.body.appendChild(element);
    }
    if (!element) return;
    element.textContent = text;
    element.hidden = text === '';
  }

  return {
    set(key, text) {
      if (text) notes.set(key, text);
      else notes.delete(key);
      render();
    },
    text: () => [...notes.values()].join(' · '),
  };
}
