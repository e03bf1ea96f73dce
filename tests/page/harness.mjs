// Shared by the page test files: the served files, a stand-in for the view's
// page-side bridge, and pages opened in headless Chromium the way the
// editor's web view serves them.

import { before, after } from 'node:test';
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

const here = path.dirname (fileURLToPath (import.meta.url));
const require = createRequire (path.join (here, '../../resources/package.json'));
const { chromium } = require ('playwright-core');

export const served = process.env.VANTOREL_SERVED;
const manifest = JSON.parse (fs.readFileSync (path.join (served, 'manifest.json'), 'utf8'));
export const files = new Map (manifest.map ((entry) => [entry.path, entry]));
export const bridge = fs.readFileSync (path.join (served, 'bridge.js'), 'utf8');

// Stands in for the view's page-side bridge; records every event with the
// state of the page's API and the time since navigation at that moment.
export const nativeBridge = `
  window.__events = [];
  window.__JUCE__ = { backend: { emitEvent: function (name, payload) {
    window.__events.push({ name: name, payload: JSON.parse(JSON.stringify(payload)),
                           apiReady: typeof window.setParam === 'function', at: performance.now() });
  } } };`;

export const root = 'http://vantorel.test/';
let browser;

// One headless Chromium for the whole test file.
export function useBrowser() {
  before (async () => {
    browser = await chromium.launch ({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox'] });
  });
  after (async () => {
    await browser?.close();
  });
  return () => browser;
}

// A page whose every request is answered from the served files (or refused
// and recorded when it leaves the root).
export async function openPage ({ width = 1651, height = 922, injected = true, hasTouch = false, initScript = '' } = {}) {
  const context = await browser.newContext ({ viewport: { width, height }, hasTouch });
  const page = await context.newPage();
  const requests = [];
  const errors = [];
  page.on ('pageerror', (error) => errors.push (String (error)));
  page.on ('console', (message) => { if (message.type() === 'error') errors.push (message.text()); });

  if (injected)
    await page.addInitScript (nativeBridge + '\n' + bridge);
  if (initScript)
    await page.addInitScript (initScript);

  await context.route ('**/*', async (route) => {
    const url = route.request().url();
    requests.push (url);
    if (! url.startsWith (root))
      return route.abort();
    const entry = files.get ('/' + url.slice (root.length).split (/[?#]/)[0]);
    if (! entry)
      return route.fulfill ({ status: 404, body: '' });
    return route.fulfill ({ status: 200, contentType: entry.mimeType,
                            body: fs.readFileSync (path.join (served, entry.file)) });
  });

  await page.goto (root);
  return { page, context, requests, errors };
}

export async function waitForUiReady (page) {
  await page.waitForFunction (() => window.__events.some ((e) => e.name === 'uiReady'), null, { timeout: 15000 });
}

// The page ready, and the editor's answer to its "uiReady" played: a full
// state sync ends with the preset state (this one changes nothing), and the
// page shows its panel only once one has arrived.
export async function waitForReady (page) {
  await waitForUiReady (page);
  await page.evaluate (() => window.setPresetState ({}));
}

// For scripts outside the test runner (measurements): the same browser,
// started and closed by hand.
export async function startBrowser() {
  browser = await chromium.launch ({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox'] });
}

export async function stopBrowser() {
  await browser?.close();
}
