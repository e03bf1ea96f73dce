// The preset strip, the preset browser, the SAVE AS dialog and the settings
// overlay: what they show for the editor's preset state and what they send.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { startBrowser, stopBrowser, openPage, waitForReady, served } from './harness.mjs';

before (startBrowser);
after (stopBrowser);

const factory = (index, name, author, tags) => ({ index, tier: 'factory', name, author, tags });
const user = (index, name, author, tags) => ({ index, tier: 'user', name, author, tags });

// The state the editor sends: the Init identity and a small bank.
const LIST = [
  factory (0, 'Init', 'Korrimath', 'init'),
  factory (1, 'Glass Pad', 'Korrimath', 'pad, warm'),
  factory (2, 'Deep Bass', 'Ana Lu', 'bass'),
  user (3, 'My Lead', 'Me', 'lead'),
  user (4, 'Sketch', '', ''),
];
const BASE = { name: 'Init', author: 'Korrimath', tags: 'init', modified: false, list: LIST };

async function ready (options) {
  const opened = await openPage (options);
  await waitForReady (opened.page);
  return opened;
}

async function setPresetState (page, state) {
  await page.evaluate ((s) => window.setPresetState (s), state);
  await settle (page);
}

// React renders on its own schedule; two frames are enough for it.
async function settle (page) {
  await page.evaluate (() => new Promise ((done) => requestAnimationFrame (() => requestAnimationFrame (done))));
}

async function events (page, name) {
  return (await page.evaluate (() => window.__events)).filter ((e) => e.name === name).map ((e) => e.payload);
}

async function lastAction (page) {
  return (await events (page, 'uiPresetAction')).at (-1);
}

// What the strip shows.
async function display (page) {
  return page.evaluate (() => ({
    name: document.querySelector ('.vp-name').textContent,
    modified: document.querySelector ('[data-modified-mark]') !== null,
    sub: document.querySelector ('[data-preset-sub]').textContent,
  }));
}

// The page's current index, as the EXPORT button sends it.
async function currentIndex (page) {
  await page.click ('[data-action="export"]');
  return (await lastAction (page)).payload.index;
}

async function openBrowser (page) {
  await page.click ('[data-action="browse"]');
  await page.waitForSelector ('[data-overlay="browser"]');
}

// The browser's rows: [tier, name, author, tags].
async function rows (page) {
  return page.$$eval ('.vp-entry', (found) => found.map ((row) =>
    [row.getAttribute ('data-tier'), ...Array.from (row.querySelectorAll ('span'), (s) => s.textContent)]));
}

async function listed (page) {
  await openBrowser (page);
  const result = await rows (page);
  await page.click ('[data-close="browser"]');
  return result;
}

test ('the editor\'s preset state is merged field by field', async () => {
  const { page, context, errors } = await ready();
  const asRows = (list) => list.map ((e) => [e.tier, e.name, e.author || '—', e.tags]);
  const cases = [
    { name: 'name alone', state: { name: 'Glass Pad' }, show: { name: 'Glass Pad', modified: false, sub: 'Korrimath  ·  init' }, index: 0 },
    { name: 'author alone', state: { author: 'Someone' }, show: { name: 'Init', modified: false, sub: 'Someone  ·  init' }, index: 0 },
    { name: 'empty author', state: { author: '' }, show: { name: 'Init', modified: false, sub: '—  ·  init' }, index: 0 },
    { name: 'tags alone', state: { tags: 'x, y' }, show: { name: 'Init', modified: false, sub: 'Korrimath  ·  x, y' }, index: 0 },
    { name: 'empty tags', state: { tags: '' }, show: { name: 'Init', modified: false, sub: 'Korrimath' }, index: 0 },
    { name: 'modified alone', state: { modified: true }, show: { name: 'Init', modified: true, sub: 'Korrimath  ·  init' }, index: 0 },
    { name: 'a state without a list keeps list and index', state: { name: 'Deep Bass', author: 'Ana Lu', tags: 'bass' },
      show: { name: 'Deep Bass', modified: false, sub: 'Ana Lu  ·  bass' }, index: 0, list: asRows (LIST) },
    { name: 'a list alone finds the current name in it',
      state: { list: [factory (7, 'Other', 'A', ''), factory (9, 'Init', 'Korrimath', 'init')] },
      show: { name: 'Init', modified: false, sub: 'Korrimath  ·  init' }, index: 9,
      list: [['factory', 'Other', 'A', ''], ['factory', 'Init', 'Korrimath', 'init']] },
    { name: 'a name and a list', state: { name: 'My Lead', author: 'Me', tags: 'lead', list: LIST },
      show: { name: 'My Lead', modified: false, sub: 'Me  ·  lead' }, index: 3 },
    // Two user presets may share a name: the editor's index says which is current.
    { name: 'the editor\'s index picks one of two of a name',
      state: { name: 'Twin', list: [factory (0, 'Init', 'Korrimath', 'init'), user (1, 'Twin', 'Me', ''), user (2, 'Twin', 'Friend', '')], index: 2 },
      show: { name: 'Twin', modified: false, sub: 'Korrimath  ·  init' }, index: 2,
      list: [['factory', 'Init', 'Korrimath', 'init'], ['user', 'Twin', 'Me', ''], ['user', 'Twin', 'Friend', '']] },
    { name: 'without the editor\'s index the first of the name',
      state: { name: 'Twin', list: [user (1, 'Twin', 'Me', ''), user (2, 'Twin', 'Friend', '')] },
      show: { name: 'Twin', modified: false, sub: 'Korrimath  ·  init' }, index: 1 },
    { name: 'an unknown current name leaves the index', state: { name: 'Nowhere', list: LIST.slice (1) },
      show: { name: 'Nowhere', modified: false, sub: 'Korrimath  ·  init' }, index: 0, list: asRows (LIST.slice (1)) },
    { name: 'entries without indices are numbered by position; tiers and authors default',
      state: { name: 'Sketch', list: [{ name: 'A', tier: 'weird' }, { name: 'B', author: '' }, { name: 'Sketch', tier: 'user', tags: 't' }] },
      show: { name: 'Sketch', modified: false, sub: 'Korrimath  ·  init' }, index: 2,
      list: [['factory', 'A', '—', ''], ['factory', 'B', '—', ''], ['user', 'Sketch', '—', 't']] },
  ];
  for (const c of cases) {
    await setPresetState (page, BASE);
    await setPresetState (page, c.state);
    assert.deepEqual (await display (page), c.show, c.name);
    assert.equal (await currentIndex (page), c.index, c.name);
    if (c.list)
      assert.deepEqual (await listed (page), c.list, c.name);
  }

  // A list without indices: a click loads the entry's position.
  await setPresetState (page, { list: [{ name: 'A' }, { name: 'B' }, { name: 'C' }] });
  await openBrowser (page);
  await page.click ('[data-rows="factory"] .vp-entry:nth-child(3)');
  assert.deepEqual (await lastAction (page), { action: 'load', payload: { index: 2 } });
  assert.deepEqual (errors, []);
  await context.close();
});

test ('the step buttons wrap at both ends and only send with an empty list', async () => {
  const { page, context } = await ready();
  const cases = [
    { from: 'Init', button: 'next', shows: 'Glass Pad' },
    { from: 'Init', button: 'prev', shows: 'Sketch' },
    { from: 'Sketch', button: 'next', shows: 'Init' },
    { from: 'Glass Pad', button: 'prev', shows: 'Init' },
    { from: 'not listed', button: 'next', shows: 'Glass Pad' }, // the first entry counts as current
  ];
  for (const c of cases) {
    await setPresetState (page, Object.assign ({}, BASE, { name: c.from, modified: true }));
    await page.click (`[data-action="${c.button}"]`);
    assert.deepEqual (await lastAction (page), { action: c.button, payload: {} }, c.from + ' ' + c.button);
    const shown = await display (page);
    assert.equal (shown.name, c.shows, c.from + ' ' + c.button);
    assert.equal (shown.modified, false);
    const entry = LIST.find ((e) => e.name === c.shows);
    assert.equal (shown.sub, [entry.author || '—', entry.tags].filter (Boolean).join ('  ·  '));
    assert.equal (await currentIndex (page), entry.index);
  }

  await setPresetState (page, { name: 'Alone', author: 'X', tags: 'y', modified: true, list: [] });
  for (const button of ['next', 'prev']) {
    await page.click (`[data-action="${button}"]`);
    assert.deepEqual (await lastAction (page), { action: button, payload: {} });
    assert.deepEqual (await display (page), { name: 'Alone', modified: true, sub: 'X  ·  y' });
  }
  await context.close();
});

test ('the browser searches name, author and tags, loads on click and deletes user entries', async () => {
  const { page, context } = await ready();
  await setPresetState (page, BASE);
  await openBrowser (page);
  assert.equal (await page.evaluate (() => document.activeElement.getAttribute ('data-search')), '1',
                'the search field has the focus');

  const names = async () => (await rows (page)).map ((r) => r[1]);
  const noUser = async () => (await page.$ ('[data-no-user]')) !== null;
  const searches = [
    { query: 'GLASS', names: ['Glass Pad'], noUser: true },
    { query: 'ANA LU', names: ['Deep Bass'], noUser: true },
    { query: 'WARM', names: ['Glass Pad'], noUser: true },
    { query: '  LEAD  ', names: ['My Lead'], noUser: false },
    { query: 'KORRIMATH INIT', names: ['Init'], noUser: true }, // author and tags joined by a space
    { query: 'nothing like it', names: [], noUser: true },
    { query: '', names: LIST.map ((e) => e.name), noUser: false },
  ];
  for (const s of searches) {
    await page.fill ('[data-search]', s.query);
    await settle (page);
    assert.deepEqual (await names(), s.names, s.query);
    assert.equal (await noUser(), s.noUser, s.query);
  }
  assert.deepEqual (await page.$$eval ('.vp-heads', (heads) => heads.map ((h) => h.textContent)),
                    ['FACTORYAUTHORTAGS', 'USERAUTHORTAGS']);

  // Deleting a user entry that is not current: sent, gone at once, display unchanged.
  await page.click ('.vp-entry[data-tier="user"]:has-text("Sketch") .vp-del');
  assert.deepEqual (await lastAction (page), { action: 'delete', payload: { index: 4 } });
  assert.deepEqual (await names(), ['Init', 'Glass Pad', 'Deep Bass', 'My Lead']);
  assert.ok (await page.$ ('[data-overlay="browser"]'), 'the delete is no click on the entry');
  assert.deepEqual (await display (page), { name: 'Init', modified: false, sub: 'Korrimath  ·  init' });

  // The last user entry deleted: the user section says so.
  await page.click ('.vp-entry[data-tier="user"] .vp-del');
  assert.deepEqual (await lastAction (page), { action: 'delete', payload: { index: 3 } });
  assert.equal (await page.textContent ('[data-no-user]'), '— NO USER PRESETS —');

  // A click loads: display, closed browser, the entry's index sent.
  await page.click ('.vp-entry:has-text("Deep Bass")');
  assert.deepEqual (await lastAction (page), { action: 'load', payload: { index: 2 } });
  assert.equal (await page.$ ('[data-overlay="browser"]'), null);
  assert.deepEqual (await display (page), { name: 'Deep Bass', modified: false, sub: 'Ana Lu  ·  bass' });

  // Opening again starts with an empty search.
  await openBrowser (page);
  await page.fill ('[data-search]', 'x');
  await page.click ('[data-close="browser"]');
  await openBrowser (page);
  assert.equal (await page.inputValue ('[data-search]'), '');
  await context.close();
});

// A bank and a user folder far larger than the browser shows at once.
function largeList (users) {
  const list = [factory (0, 'Init', 'Korrimath', 'init')];
  for (let i = 1; i < 77; ++i)
    list.push (factory (i, 'Factory ' + i, 'Korrimath', 'bank'));
  for (let i = 0; i < users; ++i)
    list.push (user (list.length, 'User Sound ' + i, i % 2 ? 'Me' : 'A Friend', i === 7777 ? 'rare' : 'pad'));
  return list;
}

// The entry under the top or bottom edge of a browser section's view, with
// the entry the section's scroll position puts there; polled until they
// agree (the page draws other rows after a scroll) or two seconds pass.
async function rowsAtEdges (page, section) {
  const look = () => page.evaluate ((which) => {
    const rows = document.querySelector (`[data-rows="${which}"]`);
    const box = rows.getBoundingClientRect();
    const nameAt = (y) => document.elementFromPoint (box.left + 30, y)?.closest ('.vp-entry')?.querySelector ('span').textContent;
    return { shown: [nameAt (box.top + 2), nameAt (box.bottom - 2)],
             rows: [Math.floor ((rows.scrollTop + 2) / 38), Math.floor ((rows.scrollTop + rows.clientHeight - 2) / 38)] };
  }, section);
  let seen;
  for (const end = Date.now() + 2000; Date.now() < end;) {
    seen = await look();
    if (seen.shown.every ((name) => name !== undefined))
      break;
    await settle (page);
  }
  return seen;
}

test ('the browser draws only the rows in view of a large list, and the right ones', async () => {
  const { page, context, errors } = await ready();
  const list = largeList (10000);
  await setPresetState (page, { name: 'Init', author: 'Korrimath', tags: 'init', list });
  await openBrowser (page);
  const drawn = async () => page.$$eval ('.vp-entry', (found) => found.length);
  assert.ok (await drawn() < 200, `${await drawn()} rows drawn`);
  assert.equal (await page.$eval ('[data-rows="user"]', (rows) => rows.scrollHeight), 10000 * 38, 'as high as all its rows');

  const names = (section, [top, bottom]) => {
    const tier = list.filter ((entry) => entry.tier === section);
    return [tier[top]?.name, tier[bottom]?.name];
  };
  const scrolls = [
    { section: 'user', to: 0 },
    { section: 'user', to: 38 * 5000 + 17 },
    { section: 'user', to: 38 * 77 }, // back up a long way
    { section: 'user', to: 1e9 }, // the end
    { section: 'factory', to: 1e9 },
    { section: 'factory', to: 38 * 30 },
  ];
  for (const s of scrolls) {
    await page.$eval (`[data-rows="${s.section}"]`, (rows, to) => { rows.scrollTop = to; }, s.to);
    const seen = await rowsAtEdges (page, s.section);
    assert.deepEqual (seen.shown, names (s.section, seen.rows), `${s.section} scrolled to ${s.to}`);
    assert.ok (await drawn() < 200, `${await drawn()} rows drawn at ${s.section} ${s.to}`);
  }

  // A list that gets shorter while its end is in view still shows its end.
  const shorter = list.slice (0, 77 + 9000);
  await setPresetState (page, { list: shorter });
  const seen = await rowsAtEdges (page, 'user');
  assert.deepEqual (seen.shown, ['User Sound ' + (seen.rows[0]), 'User Sound 8999']);

  // A row far down loads and deletes what it shows.
  await page.click ('.vp-entry[data-tier="user"]:has-text("User Sound 8998") .vp-del');
  assert.deepEqual (await lastAction (page), { action: 'delete', payload: { index: 77 + 8998 } });
  await page.click ('.vp-entry:has-text("User Sound 8999")');
  assert.deepEqual (await lastAction (page), { action: 'load', payload: { index: 77 + 8999 } });
  assert.deepEqual (errors, []);
  await context.close();
});

test ('search, steps and the current mark reach entries far down a large list', async () => {
  const { page, context, errors } = await ready();
  const list = largeList (10000);
  await setPresetState (page, { name: 'Init', author: 'Korrimath', tags: 'init', list });
  await openBrowser (page);

  // A search typed while scrolled far down shows its matches from the first.
  await page.$eval ('[data-rows="user"]', (rows) => { rows.scrollTop = 38 * 6000; });
  await rowsAtEdges (page, 'user');
  const searches = [
    { query: 'user sound 9999', names: ['User Sound 9999'] },
    { query: 'RARE', names: ['User Sound 7777'] }, // by its tags
    { query: 'sound 123', names: ['User Sound 123', ...Array.from ({ length: 10 }, (_, i) => 'User Sound 123' + i)] },
  ];
  for (const s of searches) {
    await page.fill ('[data-search]', s.query);
    await settle (page);
    assert.deepEqual ((await rows (page)).map ((r) => r[1]), s.names, s.query);
  }
  await page.fill ('[data-search]', '');
  const cleared = await rowsAtEdges (page, 'user');
  assert.equal (cleared.shown[0], 'User Sound 0', 'a cleared search starts at the top');

  // The current entry, far down, is marked once scrolled into view.
  await page.fill ('[data-search]', 'user sound 9998');
  await page.click ('.vp-entry:has-text("User Sound 9998")');
  assert.deepEqual (await lastAction (page), { action: 'load', payload: { index: 77 + 9998 } });
  await openBrowser (page);
  await page.$eval ('[data-rows="user"]', (rows) => { rows.scrollTop = rows.scrollHeight; });
  await rowsAtEdges (page, 'user');
  assert.deepEqual (await page.$$eval ('.vp-entry[data-current="true"]', (found) => found.map ((row) => row.querySelector ('span').textContent)),
                    ['User Sound 9998']);
  await page.keyboard.press ('Escape');

  // The step buttons, by mouse and by keyboard, and across both ends.
  const steps = [
    { press: () => page.click ('[data-action="next"]'), shows: 'User Sound 9999' },
    { press: () => page.click ('[data-action="next"]'), shows: 'Init' },
    { press: () => page.click ('[data-action="prev"]'), shows: 'User Sound 9999' },
    { press: async () => { await page.focus ('[data-action="prev"]'); await page.keyboard.press ('Enter'); }, shows: 'User Sound 9998' },
    { press: () => page.keyboard.press ('Space'), shows: 'User Sound 9997' },
  ];
  for (const [i, step] of steps.entries()) {
    await step.press();
    await settle (page);
    assert.equal ((await display (page)).name, step.shows, 'step ' + i);
  }
  assert.deepEqual (errors, []);
  await context.close();
});

test ('SAVE AS starts from the current preset and WRITE sends exactly what was typed', async () => {
  const { page, context } = await ready();
  const fields = ['fName', 'fAuthor', 'fTags', 'fNotes'];
  const cases = [
    { name: 'every field empty', typed: ['', '', '', ''], submit: 'click',
      sent: { name: 'UNTITLED', author: '—', tags: '', notes: '' }, sub: '—' },
    { name: 'every field filled', typed: ['  Night Air ', ' Me ', ' pad, air ', ' line one\nline two  '], submit: 'click',
      sent: { name: 'Night Air', author: 'Me', tags: 'pad, air', notes: ' line one\nline two  ' }, sub: 'Me  ·  pad, air' },
    { name: 'Enter in a field', typed: ['Quick', '', 'x', ''], submit: 'enter',
      sent: { name: 'Quick', author: '—', tags: 'x', notes: '' }, sub: '—  ·  x' },
  ];
  for (const c of cases) {
    await setPresetState (page, Object.assign ({}, BASE, { modified: true }));
    await page.click ('[data-action="saveAs"]');
    await page.waitForSelector ('[data-overlay="save"]');
    assert.equal (await page.evaluate (() => document.activeElement.getAttribute ('data-field')), 'fName');
    assert.deepEqual (await Promise.all (fields.map ((f) => page.inputValue (`[data-field="${f}"]`))),
                      ['Init', 'Korrimath', 'init', '']);
    for (let i = 0; i < fields.length; ++i)
      await page.fill (`[data-field="${fields[i]}"]`, c.typed[i]);
    if (c.submit === 'enter')
      await page.press ('[data-field="fTags"]', 'Enter');
    else
      await page.click ('[data-action="write"]');

    assert.deepEqual (await lastAction (page), { action: 'saveAs', payload: c.sent }, c.name);
    assert.equal (await page.$ ('[data-overlay="save"]'), null, c.name);
    // The mark stays until the editor says the file was written.
    assert.deepEqual (await display (page), { name: c.sent.name, modified: true, sub: c.sub }, c.name);
    assert.equal (await currentIndex (page), 5, c.name);
    assert.deepEqual ((await listed (page)).at (-1), ['user', c.sent.name, c.sent.author, c.sent.tags], c.name);
  }

  // An author of "—" stands for none; CANCEL sends nothing.
  await setPresetState (page, { name: 'Bare', author: '', tags: '', list: [] });
  await page.click ('[data-action="saveAs"]');
  assert.equal (await page.inputValue ('[data-field="fAuthor"]'), '');
  const before = (await events (page, 'uiPresetAction')).length;
  await page.click ('[data-action="cancel"]');
  assert.equal (await page.$ ('[data-overlay="save"]'), null);
  assert.equal ((await events (page, 'uiPresetAction')).length, before);

  // Into an empty list the new entry gets index 0.
  await page.click ('[data-action="saveAs"]');
  await page.click ('[data-action="write"]');
  assert.equal (await currentIndex (page), 0);
  await context.close();
});

test ('the SAVE AS fields take no more than fits in a preset file', async () => {
  const { page, context } = await ready();
  const cases = [
    { field: 'fName', sent: 'name', limit: 256 },
    { field: 'fAuthor', sent: 'author', limit: 256 },
    { field: 'fTags', sent: 'tags', limit: 256 },
    { field: 'fNotes', sent: 'notes', limit: 10000 },
  ];
  await page.click ('[data-action="saveAs"]');
  for (const c of cases) {
    await page.fill (`[data-field="${c.field}"]`, '');
    await page.focus (`[data-field="${c.field}"]`);
    await page.keyboard.insertText ('w'.repeat (c.limit + 100)); // as a paste arrives
  }
  await page.click ('[data-action="write"]');
  const sent = (await lastAction (page)).payload;
  for (const c of cases)
    assert.equal (sent[c.sent], 'w'.repeat (c.limit), c.field);
  await context.close();
});

test ('the settings send their four values and accept the editor\'s', async () => {
  const { page, context } = await ready();
  await page.click ('[data-action="settings"]');
  await page.waitForFunction (() => getComputedStyle (document.querySelector ('[data-layer="settings"]')).opacity === '1');

  const sent = async () => (await events (page, 'uiParamChange')).map ((e) => [e.path.split ('/').pop(), e.value]);
  await page.click ('[data-setting="osc-quendo"]'); // already selected: nothing
  await page.click ('[data-setting="osc-lirra"]', { force: true }); // cannot be chosen
  await page.click ('[data-setting="tank"]');
  await page.click ('[data-setting="tank"]');
  await page.focus ('[data-setting="thump"]');
  await page.keyboard.press ('End');
  await page.keyboard.press ('ArrowLeft');
  await page.evaluate (() => window.setParam ('/Vantorel/Settings/Osc_Character', 1));
  await settle (page);
  await page.click ('[data-setting="osc-quendo"]');
  assert.deepEqual (await sent(), [['Echo_To_Tank', 1], ['Echo_To_Tank', 0], ['VCA_Thump', 1], ['VCA_Thump', 0.99],
                                   ['Osc_Character', 0]]);

  const shown = () => page.evaluate (() => ({
    lit: Array.from (document.querySelectorAll ('.vp-choice[data-lit="true"]'), (e) => e.textContent),
    tank: document.querySelector ('[data-tank-badge]').textContent,
    thump: document.querySelector ('[data-thump-value]').textContent,
    tempo: document.querySelector ('[data-tempo-value]').textContent,
  }));
  const accepted = [
    { path: 'Settings/Osc_Character', value: 1, get: 1, show: { lit: ['LIRRA', 'VF-6'] } },
    { path: 'Settings/Osc_Character', value: 0.49, get: 0, show: { lit: ['QUENDO', 'VF-6'] } },
    { path: 'Settings/Osc_Character', value: 'text', get: 0, show: { lit: ['QUENDO', 'VF-6'] } },
    { path: 'Settings/Filter_Model', value: 3, get: 0, show: { lit: ['QUENDO', 'VF-6'] } },
    { path: 'Settings/Echo_To_Tank', value: 0.5, get: 1, show: { tank: 'ON' } },
    { path: 'Settings/Echo_To_Tank', value: 0.2, get: 0, show: { tank: 'OFF' } },
    { path: 'Settings/VCA_Thump', value: 1.7, get: 1, show: { thump: '1.00' } },
    { path: 'Settings/VCA_Thump', value: -3, get: 0, show: { thump: '0.00' } },
    { path: 'Settings/VCA_Thump', value: 0.456, get: 0.456, show: { thump: '0.46' } },
    { path: 'Settings/VCA_Thump', value: 'loud', get: 0, show: { thump: '0.00' } },
    { path: 'Master/BPM', value: 133.36, get: 133.4, show: { tempo: '133.4' } },
    { path: 'Master/BPM', value: 0, get: 120, show: { tempo: '120.0' } },
    { path: 'Master/BPM', value: 'fast', get: 120, show: { tempo: '120.0' } },
    { path: 'Master/BPM', value: 999, get: 300, show: { tempo: '300.0' } },
    { path: 'Master/BPM', value: 5, get: 20, show: { tempo: '20.0' } },
  ];
  const before = (await sent()).length;
  for (const c of accepted) {
    const full = '/Vantorel/' + c.path;
    await page.evaluate (([p, v]) => window.setParam (p, v), [full, c.value]);
    await settle (page);
    assert.equal (await page.evaluate ((p) => window.getParam (p), full), c.get, c.path + ' ' + c.value);
    const now = await shown();
    for (const key of Object.keys (c.show))
      assert.deepEqual (now[key], c.show[key], c.path + ' ' + c.value);
  }
  assert.equal ((await sent()).length, before, 'values from the editor are not sent back');
  assert.equal (await page.getAttribute ('[data-tempo]', 'title'), 'Host tempo (read-only)');
  assert.equal (await page.getAttribute ('[data-setting="osc-lirra"]', 'title'), 'Coming later');
  await context.close();
});

test ('Escape and the backdrops close the overlays; panels keep their clicks', async () => {
  const { page, context } = await ready();
  const open = () => page.evaluate (() => ({
    browser: document.querySelector ('[data-overlay="browser"]') !== null,
    save: document.querySelector ('[data-overlay="save"]') !== null,
    settings: document.querySelector ('[data-layer="settings"]').getAttribute ('data-open') === 'true',
  }));
  const closed = { browser: false, save: false, settings: false };
  const overlays = [
    { name: 'browser', button: 'browse', inside: '.vp-browser .vp-title' },
    { name: 'save', button: 'saveAs', inside: '.vp-save .vp-title' },
    { name: 'settings', button: 'settings', inside: '.vp-settings .vp-explain' },
  ];
  for (const o of overlays) {
    for (const how of ['inside', 'backdrop', 'Escape']) {
      await page.click (`[data-action="${o.button}"]`);
      await settle (page);
      assert.equal ((await open())[o.name], true, o.name);
      if (how === 'inside') {
        await page.click (o.inside);
        await settle (page);
        assert.equal ((await open())[o.name], true, o.name + ' closed by a click inside');
        await page.keyboard.press ('Escape');
      } else if (how === 'backdrop') {
        await page.click (`[data-backdrop="${o.name}"]`, { position: { x: 12, y: 12 } });
      } else {
        await page.keyboard.press ('Escape');
      }
      await settle (page);
      assert.deepEqual (await open(), closed, o.name + ' ' + how);
    }
  }

  // Settings over dialog over browser over the strip.
  const layers = await page.evaluate (() => ['.vp-strip', '.vp-layer-browser', '.vp-layer-save', '.vp-layer-settings']
    .map ((selector) => {
      const probe = document.createElement ('div');
      probe.className = selector.slice (1);
      document.body.appendChild (probe);
      const z = Number (getComputedStyle (probe).zIndex);
      probe.remove();
      return z;
    }));
  assert.deepEqual ([...layers].sort ((a, b) => a - b), layers);
  assert.equal (new Set (layers).size, 4);

  // Closed, the settings take no clicks.
  await page.waitForFunction (() => getComputedStyle (document.querySelector ('[data-layer="settings"]')).visibility === 'hidden');
  assert.equal (await page.evaluate (() => document.elementFromPoint (innerWidth / 2, innerHeight / 2).closest ('[data-layer]')), null);
  await context.close();
});

test ('the modified mark comes with a control change and goes with a step, a load and the editor\'s word', async () => {
  const { page, context } = await ready();
  // A panel menu and a setting: both are controls like any other.
  const changes = [
    async () => page.click ('[data-param="/Vantorel/LFO/Wave"]'),
    async () => {
      await page.click ('[data-action="settings"]');
      await page.click ('[data-setting="tank"]');
      await page.keyboard.press ('Escape');
    },
  ];
  // SAVE and WRITE may fail: the mark stays until the editor says the file
  // was written.
  const cases = [
    { name: 'SAVE', run: async () => page.click ('[data-action="save"]'), action: 'save', modified: true },
    { name: 'a step', run: async () => page.click ('[data-action="next"]'), action: 'next', modified: false },
    { name: 'a load', run: async () => { await openBrowser (page); await page.click ('.vp-entry:has-text("Glass Pad")'); }, action: 'load', modified: false },
    { name: 'WRITE', run: async () => { await page.click ('[data-action="saveAs"]'); await page.click ('[data-action="write"]'); }, action: 'saveAs', modified: true },
    { name: 'the editor', run: async () => setPresetState (page, { modified: false }), action: null, modified: false },
  ];
  for (const [i, c] of cases.entries()) {
    await setPresetState (page, BASE);
    assert.equal ((await display (page)).modified, false);
    await changes[i % changes.length]();
    await settle (page);
    assert.equal ((await display (page)).modified, true, 'marked before ' + c.name);
    await c.run();
    await settle (page);
    assert.equal ((await display (page)).modified, c.modified, c.name);
    if (c.action)
      assert.equal ((await lastAction (page)).action, c.action);
  }
  await context.close();
});

test ('a failed preset action is told by the strip until the next one', async () => {
  const { page, context, errors } = await ready();
  const message = () => page.evaluate (() => {
    const shown = document.querySelector ('[data-preset-message]');
    return shown ? shown.textContent : null;
  });
  const hostile = '<img src=x onerror=alert(1)> Not saved: Permission denied';
  const displayWidth = () => page.evaluate (() => document.querySelector ('.vp-display').getBoundingClientRect().width);
  await setPresetState (page, Object.assign ({}, BASE, { name: 'Mine', modified: true }));
  assert.equal (await message(), null);
  const width = await displayWidth();

  // A SAVE that the editor answers with a failure: name, mark and the reason.
  for (const text of ['Not saved: Permission denied', hostile]) {
    await page.click ('[data-action="save"]');
    await setPresetState (page, { name: 'Mine', modified: true });
    await page.evaluate ((t) => window.setPresetMessage (t), text);
    await settle (page);
    assert.equal (await message(), text);
    assert.deepEqual (await display (page), { name: 'Mine', modified: true, sub: 'Korrimath  ·  init' });
  }
  assert.equal (await page.$$eval ('#dc-root img', (found) => found.length), 0);

  // It stays through a state from the editor and goes with the next action.
  await setPresetState (page, BASE);
  assert.equal (await message(), hostile);
  await page.click ('[data-action="import"]');
  await settle (page);
  assert.equal (await message(), null);

  // A long reason is shortened and moves nothing in the strip.
  const long = 'Not deleted: it now holds "' + 'A long name '.repeat (30) + '"';
  await page.evaluate ((t) => window.setPresetMessage (t), long);
  await settle (page);
  assert.equal (await message(), long);
  assert.equal (await displayWidth(), width);
  assert.equal (await page.$eval ('[data-preset-message]', (shown) => shown.scrollWidth > shown.clientWidth), true);

  // An empty text takes it away too.
  await page.evaluate (() => window.setPresetMessage (''));
  await settle (page);
  assert.equal (await message(), null);
  assert.deepEqual (errors, []);
  await context.close();
});

test ('preset texts are shown as text, never run, and long ones are shortened', async () => {
  const { page, context, errors } = await ready();
  const dialogs = [];
  page.on ('dialog', (dialog) => { dialogs.push (dialog.message()); dialog.dismiss(); });
  const hostile = '<img src=x onerror=alert(1)>';
  const long = 'A very long preset name that goes on and on '.repeat (6).trim();
  const list = [factory (0, hostile, '<b>bold</b>', '<script>alert(2)</script>'), user (1, long, hostile, hostile)];
  for (let i = 2; i < 60; ++i)
    list.push (factory (i, 'Bank ' + i, 'Korrimath', 'bank'));
  await setPresetState (page, { name: hostile, author: '<i>x</i>', tags: hostile, list });

  assert.deepEqual (await display (page), { name: hostile, modified: false, sub: '<i>x</i>  ·  ' + hostile });
  await openBrowser (page);
  assert.deepEqual ((await rows (page)).filter ((r) => r[1] === hostile || r[1] === long), [
    ['factory', hostile, '<b>bold</b>', '<script>alert(2)</script>'],
    ['user', long, hostile, hostile],
  ]);
  await page.click ('[data-close="browser"]');
  await page.click ('[data-action="saveAs"]');
  assert.equal (await page.inputValue ('[data-field="fName"]'), hostile);
  await page.keyboard.press ('Escape');
  await page.waitForTimeout (300);
  assert.equal (await page.$$eval ('#dc-root img, #dc-root b, #dc-root i, #dc-root script', (f) => f.length), 0);
  assert.deepEqual (dialogs, []);

  // A long name: shortened in the strip with its full text as a tooltip, the strip's size kept.
  await setPresetState (page, { name: long });
  const strip = await page.evaluate (() => {
    const name = document.querySelector ('.vp-name');
    return { width: document.querySelector ('.vp-strip').offsetWidth, cut: name.scrollWidth > name.clientWidth,
             title: name.title, overflow: getComputedStyle (name).textOverflow };
  });
  assert.deepEqual (strip, { width: 1619, cut: true, title: long, overflow: 'ellipsis' });

  // The browser's list scrolls when it holds more than fits; long entries are cut too.
  await openBrowser (page);
  const list2 = await page.evaluate (() => {
    const body = document.querySelector ('[data-rows="factory"]');
    const cell = document.querySelector ('.vp-entry[data-tier="user"] span');
    return { scrolls: body.scrollHeight > body.clientHeight && getComputedStyle (body).overflowY === 'auto',
             panel: document.querySelector ('.vp-browser').offsetHeight, cut: cell.scrollWidth > cell.clientWidth, title: cell.title };
  });
  assert.deepEqual (list2, { scrolls: true, panel: 640, cut: true, title: long });
  assert.deepEqual (errors, []);
  await context.close();
});

test ('screenshots: the strip, the browser, SAVE AS and the settings inside the stage', async () => {
  const bank = [factory (0, 'Init', 'Korrimath', 'init')];
  for (let i = 1; i < 77; ++i)
    bank.push (factory (i, 'Factory ' + String (i).padStart (2, '0'), 'Korrimath', 'bank, demo'));
  const views = [
    { name: 'strip', open: async () => {}, panel: '.vp-strip' },
    { name: 'browser', open: async (page) => openBrowser (page), panel: '.vp-browser', shows: '[data-no-user]' },
    { name: 'save-as', open: async (page) => page.click ('[data-action="saveAs"]'), panel: '.vp-save' },
    { name: 'settings', open: async (page) => page.click ('[data-action="settings"]'), panel: '.vp-settings' },
  ];
  for (const width of [1651, 825]) {
    const { page, context } = await ready ({ width, height: 922 });
    await setPresetState (page, { name: 'Init', author: 'Korrimath', tags: 'init', modified: false, list: bank });
    assert.deepEqual (await display (page), { name: 'Init', modified: false, sub: 'Korrimath  ·  init' });
    for (const v of views) {
      await v.open (page);
      await page.waitForTimeout (350); // the settings fade in
      const check = await page.evaluate (([selector, wanted]) => {
        const stage = document.querySelector ('[data-stage]').getBoundingClientRect();
        const panel = document.querySelector (selector).getBoundingClientRect();
        const scale = stage.width / 1651;
        // The smallest text a visible part of the panel shows, in screen pixels.
        let smallest = Infinity;
        for (const el of document.querySelector (selector).querySelectorAll ('*')) {
          if (! Array.from (el.childNodes).some ((n) => n.nodeType === 3 && n.nodeValue.trim()))
            continue;
          smallest = Math.min (smallest, parseFloat (getComputedStyle (el).fontSize) * scale);
        }
        const inside = panel.left >= stage.left - 0.5 && panel.top >= stage.top - 0.5
                       && panel.right <= stage.right + 0.5 && panel.bottom <= stage.bottom + 0.5;
        // What the view is for is on screen, not scrolled away or squeezed.
        let shows = true;
        if (wanted) {
          const r = document.querySelector (wanted).getBoundingClientRect();
          shows = r.height > 0 && r.top >= panel.top && r.bottom <= panel.bottom;
        }
        return { inside, smallest, shows };
      }, [v.panel, v.shows]);
      assert.ok (check.shows, v.name + ' at ' + width + ': ' + v.shows + ' not in view');
      assert.ok (check.inside, v.name + ' at ' + width);
      assert.ok (check.smallest >= 7, v.name + ' at ' + width + ': text of ' + check.smallest + ' px');
      await page.screenshot ({ path: path.join (served, '..', `presets-${v.name}-${width}.png`) });
      await page.keyboard.press ('Escape');
    }
    await context.close();
  }
});
