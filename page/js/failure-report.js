// How the document flows report a failure: one console line (tag, error) and an alert of a fixed
// prefix and the error. A cancelled dialog is a null answer, never an error.

// Runs task; a failure writes the console line tag + error and, with a prefix, alerts
// prefix + error. Answers the task's result, or undefined after a failure.
export async function withFailureReport(tag, prefix, task) {
  try {
    return await task();
  } catch (error) {
    console.error(tag, error);
    if (prefix !== null) alert(prefix + error);
    return undefined;
  }
}
