// Password-protected documents: a .docx encrypted with a password is stored as a compound file
// holding the encrypted package. The engine decrypts it (agile encryption) but cannot write one,
// so such a document is opened from its decrypted package and protected like one the editor
// cannot save completely: Save proposes a new name, and the copy is not password-protected. The
// password is asked here, before the engine loads anything, so that a cancelled prompt changes
// nothing.
//
//   isEncryptedPackage(bytes) -> boolean
//   unlockPackage(name, bytes) -> Promise<Uint8Array | null>   the decrypted package, asking for
//       the password until it opens the document; null when the prompt is cancelled. Errors
//       other than a wrong password (a damaged or unsupported encryption) are thrown.
import { engineLoaded } from './engine-loader.js';
import { openPasswordPrompt } from './password-dialog.js';

export const ENCRYPTED_OPEN_MESSAGE =
  'This document is password-protected. The editor cannot save a document with a password, ' +
  'so Save will ask for a new file name, and the copy will not be password-protected.';
export const ENCRYPTED_SAVE_MESSAGE =
  'The copy you are saving will not be password-protected: the editor cannot save a document with a password.';
export const WRONG_PASSWORD = 'Incorrect password. Please try again.';

const COMPOUND_FILE = [0xd0, 0xcf, 0x11, 0xe0, 0xa1, 0xb1, 0x1a, 0xe1];
// The name of the stream holding the encrypted package, as a compound file's directory stores it.
const ENCRYPTED_STREAM = Uint8Array.from([...'EncryptedPackage'].flatMap((c) => [c.charCodeAt(0), 0]));

function contains(bytes, pattern) {
  outer: for (let i = 0; i + pattern.length <= bytes.length; i++) {
    for (let j = 0; j < pattern.length; j++) if (bytes[i + j] !== pattern[j]) continue outer;
    return true;
  }
  return false;
}

export function isEncryptedPackage(bytes) {
  return COMPOUND_FILE.every((b, i) => bytes[i] === b) && contains(bytes, ENCRYPTED_STREAM);
}

// The engine's own decryption (its package reader, which decrypts before it unzips).
async function decrypt(bytes, password) {
  await engineLoaded();
  const reader = new window.SuperDoc.DocxZipper();
  await reader.getDocxData(new Blob([bytes]), false, { password });
  return reader.decryptedFileData;
}

export async function unlockPackage(name, bytes) {
  const prompt = openPasswordPrompt(name);
  try {
    let message = '';
    for (;;) {
      const password = await prompt.ask(message);
      if (password === null) return null;
      prompt.busy();
      try {
        return await decrypt(bytes, password);
      } catch (error) {
        if (error?.code !== 'DOCX_PASSWORD_INVALID') throw error;
        message = WRONG_PASSWORD;
      }
    }
  } finally {
    prompt.close();
  }
}
