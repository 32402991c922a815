// The Edit menu on the document. The shell offers each editing item (undo, redo, cut, copy,
// paste, selectAll) to the page as a cancelable "webshell:edit" event before it runs WebKit's
// command. While a document is open and no other text field has the focus, Undo and Redo go
// to the engine's own history (WebKit's undo stack does not hold the engine's edits), Select
// All selects the whole document, Cut and Copy serialize the engine's selection (Cut then
// deletes it) and leave it in the event's `clipboard` ({html, text}) for the shell to put on the
// desktop's clipboard, and Paste inserts the clipboard the shell read (the event's `clipboard`)
// through the engine's own paste handling. The engine's editor draws its document itself:
// WebKit's own Cut, Copy and Paste do not reach its selection.
//
//   installEditCommands(getEngine)   getEngine() -> the current engine instance or null;
//                                     answers a function that removes the listener

const ENGINE_COMMANDS = { undo: 'undo', redo: 'redo', selectAll: 'selectAll' };

// A form field or editable element of the page itself (a toolbar's size box, say), where the
// item acts on the field through WebKit, as in any text field.
function focusedPageField() {
  const active = document.activeElement;
  if (!active || active === document.body) return false;
  if (active.closest('.ProseMirror, .doc-editor')) return false;
  return active.isContentEditable || /^(INPUT|TEXTAREA|SELECT)$/.test(active.tagName);
}

// The clipboard as a paste event on the editor's own element: the engine's paste handlers run as
// for Ctrl+V (a slice of its own, Word HTML, plain text). False when there is nothing to paste.
export function pasteIntoEditor(editor, clipboard) {
  const view = editor?.view;
  const html = typeof clipboard?.html === 'string' ? clipboard.html : '';
  const text = typeof clipboard?.text === 'string' ? clipboard.text : '';
  if (!view?.dom || (html === '' && text === '')) return false;
  const data = new DataTransfer();
  if (html !== '') data.setData('text/html', html);
  if (text !== '') data.setData('text/plain', text);
  view.focus();
  view.dom.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
  return true;
}

// The editor's selection as a copy (or cut) clipboard event on its own element: the engine
// serializes it as for Ctrl+C (and deletes it for a cut). Answers {html, text}, or null when
// nothing is selected.
export function copyFromEditor(editor, { cut = false } = {}) {
  const view = editor?.view;
  if (!view?.dom || view.state.selection.empty) return null;
  const data = new DataTransfer();
  const event = new ClipboardEvent(cut ? 'cut' : 'copy', { clipboardData: data, bubbles: true, cancelable: true });
  view.focus();
  view.dom.dispatchEvent(event);
  const copied = { html: data.getData('text/html'), text: data.getData('text/plain') };
  return event.defaultPrevented && (copied.html !== '' || copied.text !== '') ? copied : null;
}

// Runs the item on the engine; answers whether it did. `event` is the shell's offer: a paste
// reads its clipboard, a cut or copy leaves what it copied there.
export function runEngineEdit(engine, name, event = {}) {
  const editor = engine?.activeEditor ?? null;
  if (name === 'paste') return pasteIntoEditor(editor, event.clipboard);
  if (name === 'cut' || name === 'copy') {
    const copied = copyFromEditor(editor, { cut: name === 'cut' });
    if (!copied) return false;
    event.clipboard = copied;
    return true;
  }
  const command = ENGINE_COMMANDS[name];
  const run = command && editor?.commands?.[command];
  if (typeof run !== 'function') return false;
  run.call(editor.commands);
  editor.view?.focus?.();
  return true;
}

export function installEditCommands(getEngine) {
  const onEdit = (event) => {
    if (focusedPageField()) return;
    const engine = getEngine();
    if (runEngineEdit(engine, event.detail, event)) {
      event.preventDefault();
    } else {
      // Nothing for the engine (no document, nothing selected, nothing to paste): WebKit's
      // command acts on the focused element; the engine's editor takes the focus first.
      engine?.activeEditor?.view?.focus?.();
    }
  };
  window.addEventListener('webshell:edit', onEdit);
  return () => window.removeEventListener('webshell:edit', onEdit);
}
