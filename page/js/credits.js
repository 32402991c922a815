// The credits page: shows the third-party notice compiled in beside the page (the licences of
// the engine, Vue and every component they bundle). Without it the page keeps its short text.
(async () => {
  const notice = document.getElementById('notice');
  try {
    const response = await fetch('THIRD-PARTY-NOTICES.txt');
    if (!response.ok) throw new Error(`status ${response.status}`);
    notice.textContent = await response.text();
    console.info(`credits: the third-party notice is shown (${notice.textContent.length} characters)`);
  } catch (error) {
    console.error(`credits: the third-party notice cannot be read (${error.message})`);
  }
})();
