// The password prompt of a password-protected document: a modal dialog over the page.
//
//   const prompt = openPasswordPrompt(name)
//   await prompt.ask(message)   the password typed, or null when cancelled (Cancel, Escape);
//                               message (may be empty) is shown under the field
//   prompt.busy()               while a password is tried: nothing can be typed or pressed
//   prompt.close()              removes the dialog
export function openPasswordPrompt(name) {
  const dialog = document.createElement('dialog');
  dialog.className = 'password-dialog';
  dialog.innerHTML =
    '<form method="dialog">' +
    '<h2 class="password-title">Password required</h2>' +
    '<p class="password-text"></p>' +
    '<input type="password" class="password-input" autocomplete="off" aria-label="Password">' +
    '<p class="password-error" role="alert"></p>' +
    '<div class="password-actions">' +
    '<button type="button" class="password-cancel">Cancel</button>' +
    '<button type="submit" class="password-open">Open</button>' +
    '</div></form>';
  const $ = (selector) => dialog.querySelector(selector);
  $('.password-text').textContent = `${name} is password-protected. Enter its password to open it.`;
  document.body.appendChild(dialog);
  let answer = null;
  const answered = (value) => answer?.(value);
  $('form').addEventListener('submit', (event) => {
    event.preventDefault();
    if ($('.password-input').value) answered($('.password-input').value);
  });
  $('.password-cancel').addEventListener('click', () => answered(null));
  // Escape: the dialog would close itself; it stays, and the prompt is cancelled.
  dialog.addEventListener('cancel', (event) => {
    event.preventDefault();
    answered(null);
  });
  const setBusy = (busy) => {
    for (const el of dialog.querySelectorAll('input, button')) el.disabled = busy;
    $('.password-open').textContent = busy ? 'Decrypting…' : 'Open';
  };
  return {
    ask(message = '') {
      setBusy(false);
      $('.password-error').textContent = message;
      $('.password-input').value = '';
      if (!dialog.open) dialog.showModal();
      $('.password-input').focus();
      return new Promise((resolve) => {
        answer = (value) => {
          answer = null;
          resolve(value);
        };
      });
    },
    busy: () => setBusy(true),
    close() {
      answer = null;
      if (dialog.open) dialog.close();
      dialog.remove();
    },
  };
}
