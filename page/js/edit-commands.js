// The Edit menu on the document. The shell offers each editing item (undo, redo, cut, copy,
// paste, selectAll) to the page as a cancelable "webshell:edit" event before it runs WebKit's
// command. While a document is open and no other text field has the focus, Undo and Redo go
// to the engine's own history (WebKit's undo stack does not hold the engine's edits) and
// Select All selects the whole document; Cut, Copy and Paste are left to WebKit, whose
// clipboard events the engine handles on its selection (the engine's editor is focused first).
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

export function runEngineEdit(engine, name) {
  const command = ENGINE_COMMANDS[name];
  const editor = engine?.activeEditor ?? null;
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
    if (runEngineEdit(engine, event.detail)) {
      event.preventDefault();
    } else {
      // Cut, Copy, Paste: WebKit's command acts on the focused element; the engine's editor
      // takes the focus first (with its selection), wherever the menu left it.
      engine?.activeEditor?.view?.focus?.();
    }
  };
  window.addEventListener('webshell:edit', onEdit);
  return () => window.removeEventListener('webshell:edit', onEdit);
}
