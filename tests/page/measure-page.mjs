// The page's cost in headless Chromium (a measurement, not a test): the time
// from navigation to "uiReady", and what one step of a continuous knob drag
// costs the page (the event handler's time, and the frame interval while
// dragging). Run from a build tree after the page tests have dumped the
// served files:
//
//   VANTOREL_SERVED=build/release/tests/page/served \
//     node tests/page/measure-page.mjs [rounds]

import { startBrowser, stopBrowser, openPage } from './harness.mjs';

const rounds = Number (process.argv[2] || 5);
const median = (values) => values.slice().sort ((a, b) => a - b)[Math.floor (values.length / 2)];
const quantile = (values, q) => values.slice().sort ((a, b) => a - b)[Math.min (values.length - 1, Math.floor (values.length * q))];

await startBrowser();
const startups = [], handlers = [], frames = [];
for (let round = 0; round < rounds; ++round) {
  const { page, context } = await openPage();
  await page.waitForFunction (() => window.__events.some ((e) => e.name === 'uiReady'), null, { timeout: 15000 });
  // The handshake's emit is the last step of start-up; navigation starts the clock.
  startups.push (await page.evaluate (() => window.__events.find ((e) => e.name === 'uiReady').at));

  await page.evaluate (() => {
    window.__handler = [];
    window.__frames = [];
    let start = 0;
    document.addEventListener ('pointermove', () => { start = performance.now(); }, true);
    window.addEventListener ('pointermove', () => { window.__handler.push (performance.now() - start); });
    let last = 0;
    const tick = (now) => { if (last) window.__frames.push (now - last); last = now; window.__raf = requestAnimationFrame (tick); };
    window.__raf = requestAnimationFrame (tick);
  });
  const box = await page.locator ('[data-param="/Vantorel/VCF/Cutoff"]').boundingBox();
  const x = box.x + box.width / 2, y = box.y + box.height / 2;
  await page.mouse.move (x, y);
  await page.mouse.down();
  for (let step = 0; step < 200; ++step)
    await page.mouse.move (x, y - 100 * Math.sin (step / 20));
  await page.mouse.up();
  const measured = await page.evaluate (() => { cancelAnimationFrame (window.__raf); return { handler: window.__handler, frames: window.__frames }; });
  handlers.push (...measured.handler);
  frames.push (...measured.frames.slice (2));
  await context.close();
}
await stopBrowser();

console.log (`start-up to uiReady: median ${median (startups).toFixed (0)} ms over ${rounds} loads`);
console.log (`knob drag, handler per step: median ${median (handlers).toFixed (2)} ms, 95th percentile ${quantile (handlers, 0.95).toFixed (2)} ms`);
console.log (`knob drag, frame interval: median ${median (frames).toFixed (1)} ms, 95th percentile ${quantile (frames, 0.95).toFixed (1)} ms`);
