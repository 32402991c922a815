// The built-in templates offered on the start screen, in display order, and their loader.
// Each `file` is a package in templates/ beside the page; `id` picks the tile's accent style.
import { DOCX_MIME } from './docx.js';

export const TEMPLATES = Object.freeze([
  Object.freeze({ id: 'resume', name: 'Resume', file: 'resume.docx' }),
  Object.freeze({ id: 'letter', name: 'Cover Letter', file: 'letter.docx' }),
  Object.freeze({ id: 'meeting', name: 'Meeting Notes', file: 'meeting.docx' }),
  Object.freeze({ id: 'report', name: 'Report', file: 'report.docx' }),
]);

// Fetches templates/<filename> relative to the page as a DOCX-typed File, whatever type the
// server reported.
export async function loadTemplateFile(filename) {
  const response = await fetch(`./templates/${filename}`);
  if (!response.ok) throw new Error(`fetch ${filename}: ${response.status}`);
  const blob = await response.blob();
  return new File([blob], filename, { type: DOCX_MIME });
}
