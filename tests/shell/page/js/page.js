// The shell test page: records the application's events for the tests in tests/shell.
import { startAgent } from './agent.js';

startAgent({
  events: ['open-file', 'app-quit-requested'],
  setUp: async () => {
    document.getElementById('status').textContent = 'ready';
  },
  title: 'testpage ready',
});
