// The start screen's "Recovered documents" section: the snapshots a previous run left behind,
// each with its name, original path and time, and Open and Discard. It only shows the list and
// reports the user's choice (events "open" and "discard" with the item); the view model acts.
//
// Items are as the shell lists them: { id, path, name, time } (time in ms since the epoch), or
// { id, error } for a snapshot whose record cannot be read.

export function describeTime(time, now = new Date()) {
  if (typeof time !== 'number') return '';
  const when = new Date(time);
  const clock = when.toLocaleTimeString([], { hour: '2-digit', minute: '2-digit' });
  if (when.toDateString() === now.toDateString()) return 'today at ' + clock;
  return when.toLocaleDateString([], { year: 'numeric', month: 'short', day: 'numeric' }) + ' at ' + clock;
}

export function describeOrigin(item) {
  if (item.error) return item.error;
  return typeof item.path === 'string' && item.path !== '' ? item.path : 'Never saved';
}

export const RecoveredList = {
  name: 'RecoveredList',
  props: {
    items: { type: Array, required: true },
  },
  emits: ['open', 'discard'],
  methods: { describeTime, describeOrigin },
  template: `
    <section class="recent-section recovered-section" v-if="items.length > 0">
      <div class="recent-header">
        <h2>Recovered documents</h2>
      </div>
      <ul class="recent-list recovered-list">
        <li v-for="item in items" :key="item.id" class="recent-row recovered-row" :title="describeOrigin(item)">
          <span class="recent-icon">DOCX</span>
          <span class="recovered-text">
            <span class="recent-name recovered-name">{{ item.error ? 'Unreadable recovery copy' : item.name }}</span>
            <span class="recovered-origin">{{ describeOrigin(item) }}</span>
          </span>
          <span class="recovered-time">{{ describeTime(item.time) }}</span>
          <span class="recent-actions">
            <button type="button" class="recent-open-btn recovered-open" @click="$emit('open', item)">Open</button>
            <button type="button" class="recent-open-btn recovered-discard" @click="$emit('discard', item)">Discard</button>
          </span>
        </li>
      </ul>
    </section>`,
};
