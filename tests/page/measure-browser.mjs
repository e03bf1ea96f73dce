// The preset browser's cost in headless Chromium with a large user folder (a
// measurement, not a test): the editor's preset state of 77 factory and, by
// default, 10,000 user presets arriving (the script the editor sends), then
// opening the browser, a search for a preset far down the list, clearing it,
// scrolling the user section to its end, a new state arriving while the
// browser is open (as after a refresh or SAVE AS), closing the browser and a
// step with ">". Each is timed in the page from the event to the second
// frame after it, when the result is on screen.
// Run from a build tree after the page tests have dumped the served files:
//
//   VANTOREL_SERVED=build/release/tests/page/served \
//     node tests/page/measure-browser.mjs [rounds] [user presets]

import { startBrowser, stopBrowser, openPage, waitForReady } from './harness.mjs';

const rounds = Number (process.argv[2] || 5);
const userPresets = Number (process.argv[3] || 10000);
const median = (values) => values.slice().sort ((a, b) => a - b)[Math.floor (values.length / 2)];

// A bank and a user folder like the editor sends: names, authors and tags of
// their own.
function presetState (extra = 0) {
  const list = [];
  for (let i = 0; i < 77; ++i)
    list.push ({ index: i, tier: 'factory', name: i === 0 ? 'Init' : 'Factory ' + i, author: 'Korrimath', tags: 'bank, demo' });
  const authors = ['Me', 'A Friend', 'Studio B', 'Night Shift'];
  const tags = ['pad, warm', 'bass, mono', 'lead, bright', 'fx, noise', 'keys, soft'];
  for (let i = 0; i < userPresets + extra; ++i)
    list.push ({ index: list.length, tier: 'user', name: 'User Sound ' + i, author: authors[i % 4], tags: tags[i % 5] });
  return { name: 'Init', author: 'Korrimath', tags: 'init', modified: false, index: 0, list };
}

// The script the editor sends: the JSON text in a single-quoted string.
function stateScript (state) {
  return "if (typeof window.setPresetState === 'function') window.setPresetState(JSON.parse('" +
    JSON.stringify (state).replace (/[\\']/g, (c) => '\\' + c) + "'));";
}

// Runs the step in the page and answers the milliseconds until the second
// frame after it.
async function timed (page, step, argument) {
  return page.evaluate (async ([source, arg]) => {
    const run = new Function ('arg', source);
    const frames = () => new Promise ((done) => requestAnimationFrame (() => requestAnimationFrame (done)));
    const start = performance.now();
    run (arg);
    await frames();
    return performance.now() - start;
  }, [step, argument]);
}

// Types into the search field as the keyboard would.
const typeSearch = `
  const field = document.querySelector ('[data-search]');
  Object.getOwnPropertyDescriptor (HTMLInputElement.prototype, 'value').set.call (field, arg);
  field.dispatchEvent (new Event ('input', { bubbles: true }));`;

const steps = [
  { name: 'preset state arrives (browser closed)', run: '(0, eval) (arg)', arg: stateScript (presetState()) },
  { name: 'open the browser', run: `document.querySelector ('[data-action="browse"]').click()` },
  { name: 'search for the last user preset', run: typeSearch, arg: 'user sound ' + (userPresets - 1) },
  { name: 'clear the search', run: typeSearch, arg: '' },
  { name: 'scroll the user section to its end',
    run: `const rows = document.querySelector ('[data-rows="user"]'); rows.scrollTop = rows.scrollHeight;` },
  { name: 'preset state arrives (browser open)', run: '(0, eval) (arg)', arg: stateScript (presetState (1)) },
  { name: 'close the browser', run: `document.querySelector ('[data-close="browser"]').click()` },
  { name: 'step with ">"', run: `document.querySelector ('[data-action="next"]').click()` },
];

await startBrowser();
const figures = new Map (steps.map ((s) => [s.name, []]));
let shown = null;
for (let round = 0; round < rounds; ++round) {
  const { page, context, errors } = await openPage();
  await waitForReady (page);
  for (const s of steps)
    figures.get (s.name).push (await timed (page, s.run, s.arg));
  // What the last search left on screen, as a check that the figures are of
  // real work.
  await page.click ('[data-action="browse"]');
  await page.fill ('[data-search]', 'user sound ' + (userPresets - 1));
  shown = await page.$$eval ('.vp-entry', (rows) => rows.map ((row) => row.querySelector ('span').textContent));
  if (errors.length)
    throw new Error (errors.join ('\n'));
  await context.close();
}
await stopBrowser();

console.log (`77 factory and ${userPresets} user presets, median of ${rounds} rounds (ms to the second frame):`);
for (const [name, values] of figures)
  console.log (`  ${name.padEnd (40)} ${median (values).toFixed (1).padStart (8)}`);
console.log (`  (the search shows ${JSON.stringify (shown)})`);
