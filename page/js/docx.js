// The MIME type of a Word document package; every document handed to the engine carries it.
export const DOCX_MIME = 'application/vnd.openxmlformats-officedocument.wordprocessingml.document';
