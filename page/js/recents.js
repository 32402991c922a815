// The recent-documents list: absolute paths, newest first, kept in local storage as compact JSON.
// Paths are compared as exact strings and never checked against the file system. Reading
// tolerates damaged data and never writes; a write that the storage refuses throws to the caller.
// Whoever shows the list hears of each change through onRecentsChanged.
export const STORAGE_KEY = 'quorvel-recents';
export const MAX_RECENTS = 10;

export function getRecents() {
  try {
    const stored = localStorage.getItem(STORAGE_KEY);
    if (!stored) return [];
    const parsed = JSON.parse(stored);
    if (!Array.isArray(parsed)) return [];
    return parsed.filter((entry) => typeof entry === 'string');
  } catch {
    return [];
  }
}

const listeners = new Set();

// listener({ recents, added }) after every change: the list as stored, and the path just added
// (null when the list was cleared). Answers the function that stops listening.
export function onRecentsChanged(listener) {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

function changed(added) {
  const recents = getRecents();
  for (const listener of listeners) {
    try {
      listener({ recents, added });
    } catch (error) {
      console.error('recent list listener failed', error);
    }
  }
}

export function addRecent(path) {
  const list = getRecents().filter((entry) => entry !== path);
  list.unshift(path);
  localStorage.setItem(STORAGE_KEY, JSON.stringify(list.slice(0, MAX_RECENTS)));
  changed(path);
}

export function clearRecents() {
  localStorage.removeItem(STORAGE_KEY);
  changed(null);
}
