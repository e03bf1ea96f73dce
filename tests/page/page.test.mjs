// The page in headless Chromium, served from the real embedded files with the
// real injected script, the way the editor's web view serves them.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { useBrowser, openPage, waitForReady, waitForUiReady, served, files, bridge, nativeBridge, root } from './harness.mjs';

const browser = useBrowser();

test ('the page loads only served paths, never the compiler, and signals ready once with its API in place', async () => {
  const { page, context, requests, errors } = await openPage();
  await waitForReady (page);
  await page.waitForTimeout (400); // the handshake's interval would fire again by now

  const paths = requests.map ((url) => url.startsWith (root) ? '/' + url.slice (root.length) : url);
  for (const p of paths)
    assert.ok (files.has (p), 'not a served path: ' + p);
  assert.ok (! paths.includes ('/vendor/babel.min.js'));
  for (const p of ['/', '/support.js', '/vendor/react.production.min.js', '/vendor/react-dom.production.min.js',
                   '/assets/bg.jpg', '/assets/knob.png', '/assets/slider02.png'])
    assert.ok (paths.includes (p), 'never requested: ' + p);

  const events = await page.evaluate (() => window.__events);
  const ready = events.filter ((e) => e.name === 'uiReady');
  assert.equal (ready.length, 1);
  assert.equal (ready[0].apiReady, true);
  assert.deepEqual (ready[0].payload, {});
  assert.deepEqual (events.filter ((e) => e.name === 'uiJsError'), []);
  assert.deepEqual (errors, []);

  for (const name of ['setParam', 'getParam', 'setPresetState', 'setBuildInfo', 'onParamChange', 'onPresetAction'])
    assert.equal (await page.evaluate ((n) => typeof window[n], name), 'function', name);
  assert.equal (await page.evaluate (() => document.querySelector ('x-dc')), null);
  assert.ok (await page.evaluate (() => document.getElementById ('dc-root') !== null));

  // The injected page-to-editor calls reach the bridge with their payloads.
  await page.evaluate (() => { window.onParamChange ('/Vantorel/VCF/Cutoff', 0.5); window.onPresetAction ('next'); });
  const sent = (await page.evaluate (() => window.__events)).slice (-2);
  assert.deepEqual (sent.map ((e) => [e.name, e.payload]), [
    ['uiParamChange', { path: '/Vantorel/VCF/Cutoff', value: 0.5 }],
    ['uiPresetAction', { action: 'next', payload: {} }],
  ]);
  await context.close();
});

// What every frame would show, from the document's start: whether the preset
// name and a knob's value text can be seen, and what they say.
const frameRecorder = `
  window.__frames = [];
  (function record () {
    const seen = (el) => !!el && el.checkVisibility ({ opacityProperty: true, visibilityProperty: true,
                                                       checkOpacity: true, checkVisibilityCSS: true });
    const name = document.querySelector ('[data-preset-name]');
    const value = document.querySelector ('[data-param="/Vantorel/Nebula/Repeat_Rate"] .vt-c-val');
    window.__frames.push ({ nameShown: seen (name), name: name && name.textContent,
                            valueShown: seen (value), value: value && value.textContent });
    requestAnimationFrame (record);
  }) ();`;

test ('a loaded page shows no values and no preset name until the editor has sent its full state', async () => {
  const { page, context, errors } = await openPage ({ initScript: frameRecorder });
  await waitForUiReady (page);
  await page.waitForTimeout (500);
  const beforeSync = await page.evaluate (() => window.__frames.length);
  assert.ok (beforeSync > 10, 'frames recorded: ' + beforeSync);

  // The editor's full state sync: every value, then the preset state, then
  // the build line (here one value stands for them all).
  await page.evaluate (() => {
    window.setParam ('/Vantorel/Nebula/Repeat_Rate', 1500);
    window.setPresetState ({ name: 'Tape Strings', author: 'Korrimath', tags: 'pad', modified: false,
                             index: 0, list: [{ index: 0, tier: 'factory', name: 'Tape Strings' }] });
    window.setBuildInfo ('v1');
  });
  await page.waitForFunction (() => window.__frames.filter ((f) => f.nameShown && f.valueShown).length >= 5);

  const frames = await page.evaluate (() => window.__frames);
  const shown = frames.filter ((f) => f.nameShown || f.valueShown);
  assert.ok (frames.slice (0, beforeSync).every ((f) => ! f.nameShown && ! f.valueShown),
             'shown before the sync: ' + JSON.stringify (shown[0]));
  for (const f of shown)
    assert.deepEqual ([f.name, f.value], ['Tape Strings', '1500 ms'], JSON.stringify (f));
  assert.deepEqual (errors, []);
  await context.close();

  // Without the editor's handshake (the page opened on its own) nothing will
  // come: the panel shows its own values at once.
  const alone = await openPage ({ initScript: 'delete window.uiReady;\n' + frameRecorder });
  await alone.page.waitForFunction (() => window.__frames.some ((f) => f.nameShown && f.valueShown), null, { timeout: 15000 });
  assert.equal (await alone.page.evaluate (() => document.querySelector ('[data-preset-name]').textContent), 'Init');
  await alone.context.close();
});

test ('the stage scales to the window about its centre', async () => {
  const cases = [
    { width: 825, height: 922, scale: 825 / 1651 },
    { width: 1651, height: 922, scale: 1 },
    { width: 3302, height: 1000, scale: 1000 / 922 },
  ];
  const { page, context } = await openPage ({ width: 825, height: 922 });
  await waitForReady (page);
  for (const c of cases) {
    await page.setViewportSize ({ width: c.width, height: c.height });
    await page.waitForFunction ((s) => Math.abs (document.querySelector ('[data-stage]').getBoundingClientRect().width - 1651 * s) < 0.5,
                                c.scale, { timeout: 5000 });
    const box = await page.evaluate (() => {
      const r = document.querySelector ('[data-stage]').getBoundingClientRect();
      return { x: r.x, y: r.y, width: r.width, height: r.height };
    });
    assert.ok (Math.abs (box.width - 1651 * c.scale) < 0.5, JSON.stringify (box));
    assert.ok (Math.abs (box.height - 922 * c.scale) < 0.5, JSON.stringify (box));
    assert.ok (Math.abs (box.x + box.width / 2 - c.width / 2) < 0.5, 'not centred across');
    assert.ok (Math.abs (box.y + box.height / 2 - c.height / 2) < 0.5, 'not centred down');
  }
  await page.screenshot ({ path: path.join (served, '..', 'page.png') });
  await context.close();
});

test ('hostile names and values neither break the page nor become markup', async () => {
  const { page, context, errors } = await openPage();
  await waitForReady (page);

  const hostile = ['__proto__', 'constructor', 'toString', '</script><script>window.__pwned=1</script>',
                   '"); window.__pwned = 1; ("', '/Vantorel/../x', '', '\u2028', 'x'.repeat (100000)];
  const result = await page.evaluate ((names) => {
    const values = [NaN, Infinity, -Infinity, null, undefined, {}, [], '<img src=x onerror="window.__pwned=1">',
                    { toString() { throw new Error ('nope'); } }];
    for (const name of names)
      for (const value of values)
        window.setParam (name, value);
    return {
      getters: names.map ((n) => window.getParam (n)),
      proto: Object.keys (Object.prototype).length,
    };
  }, hostile);
  assert.ok (result.getters.every ((v) => v === undefined || v === null), JSON.stringify (result.getters.slice (0, 3)));
  assert.equal (result.proto, 0);

  const markup = '<img src=x onerror="window.__pwned=1"><b>bold</b>';
  await page.evaluate ((text) => {
    window.setBuildInfo (text);
    window.setPresetState ({ name: text, modified: true });
  }, markup);
  await page.waitForFunction ((text) => document.querySelector ('[data-build-info]').textContent === text, markup);
  assert.equal (await page.evaluate (() => document.querySelector ('[data-preset-name]').textContent),
                markup + '*');
  assert.equal (await page.evaluate (() => document.querySelectorAll ('#dc-root img, #dc-root b').length), 0);

  for (const empty of ['', null, undefined]) {
    await page.evaluate ((v) => window.setBuildInfo (v), empty);
    await page.waitForFunction (() => document.querySelector ('[data-build-info]').textContent === 'v—');
  }
  await page.evaluate (() => { window.setPresetState (null); window.setPresetState ('text'); window.setPresetState (42); });
  await page.waitForTimeout (200);

  assert.equal (await page.evaluate (() => window.__pwned), undefined);
  assert.deepEqual (errors, []);
  await context.close();
});

test ('failed loads and script errors are reported to the editor', async () => {
  const { page, context } = await openPage();
  await waitForReady (page);
  await page.evaluate (() => {
    const image = document.createElement ('img');
    image.src = 'assets/missing.png';
    document.body.appendChild (image);
    setTimeout (() => { throw new Error ('late failure'); }, 0);
    Promise.reject (new Error ('nobody listens'));
  });
  await page.waitForFunction (() => window.__events.filter ((e) => e.name === 'uiJsError').length >= 3);
  const errors = (await page.evaluate (() => window.__events)).filter ((e) => e.name === 'uiJsError').map ((e) => e.payload);
  assert.ok (errors.some ((e) => e.message === 'Failed to load resource: ' + root + 'assets/missing.png' && e.source === 'IMG'),
             JSON.stringify (errors));
  assert.ok (errors.some ((e) => /late failure/.test (e.message) && e.line > 0), JSON.stringify (errors));
  assert.ok (errors.some ((e) => e.message.startsWith ('Unhandled promise rejection: Error: nobody listens') && e.line === 0));
  await context.close();
});

test ('outside the plug-in the runtime fetches the libraries from their public addresses', async () => {
  const { page, context, requests } = await openPage ({ injected: false });
  await page.waitForTimeout (500);
  const external = requests.filter ((url) => ! url.startsWith (root));
  assert.equal (external.length, 2, JSON.stringify (requests));
  assert.match (external[0], /react@18\.3\.1\/umd\/react\.production\.min\.js$/);
  assert.match (external[1], /react-dom@18\.3\.1\/umd\/react-dom\.production\.min\.js$/);
  assert.ok (! requests.some ((url) => url.includes ('/vendor/')));
  await context.close();
});

test ('the embedded libraries are the published builds', () => {
  const expected = {
    '/vendor/react.production.min.js': 'd949f1c3687aedadcedac85261865f29b17cd273997e7f6b2bfc53b2f9d4c4dd',
    '/vendor/react-dom.production.min.js': '35f4f974f4b2bcd44da73963347f8952e341f83909e4498227d4e26b98f66f0d',
    '/vendor/babel.min.js': '2623a9e22809915ce789b4461154e277ddce520d5a4320c14d44332a5d0dcea0',
  };
  for (const [p, hash] of Object.entries (expected)) {
    const bytes = fs.readFileSync (path.join (served, files.get (p).file));
    assert.equal (crypto.createHash ('sha256').update (bytes).digest ('hex'), hash, p);
  }
});

// Synthetic documents for the runtime alone, served beside the real runtime
// and libraries under another origin.
async function openDocument (body) {
  const context = await browser().newContext ({ viewport: { width: 800, height: 600 } });
  const page = await context.newPage();
  const errors = [];
  page.on ('pageerror', (error) => errors.push (String (error)));
  await page.addInitScript (nativeBridge + '\n' + bridge);
  const docRoot = 'http://runtime.test/';
  await context.route ('**/*', async (route) => {
    const url = route.request().url();
    if (url === docRoot + 'doc.dc.html')
      return route.fulfill ({ status: 200, contentType: 'text/html',
                              body: '<!DOCTYPE html><html><head><meta charset="utf-8"><script src="./support.js"></script></head><body>' + body + '</body></html>' });
    const entry = url.startsWith (docRoot) ? files.get ('/' + url.slice (docRoot.length)) : null;
    if (! entry)
      return route.abort();
    return route.fulfill ({ status: 200, contentType: entry.mimeType, body: fs.readFileSync (path.join (served, entry.file)) });
  });
  await page.goto (docRoot + 'doc.dc.html');
  return { page, context, errors };
}

test ('the template runtime renders bindings, conditions, lists and attributes', async () => {
  const logic = `
    class Component extends DCLogic {
      constructor(props) {
        super(props);
        this.state = { items: ['a', '<b>b</b>'], show: true, hide: false, mode: 'x', count: 2, nested: { k: 'deep', key: 'k' },
                       markup: '<img src=x onerror="window.__pwned=1">', nothing: null, flag: true, clicks: 0 };
        this.box = React.createRef();
      }
      bump() { this.setState((s) => ({ clicks: s.clicks + 1 })); }
    }`;
  const body = `<x-dc>
      <div id="text">[{{markup}}][{{nothing}}][{{flag}}][{{count}}][{{missing.path}}]</div>
      <div id="deep">{{nested[nested.key]}}</div>
      <sc-if value="{{show}}"><span id="shown">yes</span></sc-if>
      <sc-if value="{{hide}}"><span id="hidden">no</span></sc-if>
      <sc-if value="{{mode === 'x'}}"><span id="cmp">eq</span></sc-if>
      <sc-if value="{{!(count == 3)}}"><span id="neg">ne</span></sc-if>
      <ul id="list"><sc-for list="{{items}}" as="it"><li>{{it}}</li></sc-for></ul>
      <sc-for list="{{count}}" as="x"><i id="notalist">never</i></sc-for>
      <button id="btn" class="b {{mode}}" ref="{{box}}" onClick="{{bump}}" style="margin-left: 3px; --gap: 2px" style-hover="color: red">{{clicks}}</button>
      <input id="in" value="{{missing}}">
    </x-dc><script type="text/x-dc" data-dc-script>${logic}</script>`;
  const { page, context, errors } = await openDocument (body);
  await page.waitForSelector ('#btn');

  assert.equal (await page.textContent ('#text'), '[<img src=x onerror="window.__pwned=1">][][][2][]');
  assert.equal (await page.textContent ('#deep'), 'deep');
  assert.equal (await page.$ ('#shown') !== null, true);
  assert.equal (await page.$ ('#hidden'), null);
  assert.equal (await page.$ ('#cmp') !== null, true);
  assert.equal (await page.$ ('#neg') !== null, true);
  assert.deepEqual (await page.$$eval ('#list li', (items) => items.map ((li) => li.textContent)), ['a', '<b>b</b>']);
  assert.equal (await page.$ ('#notalist'), null);
  assert.equal (await page.$$eval ('#dc-root img, #dc-root b', (found) => found.length), 0);

  const button = await page.$eval ('#btn', (b) => ({ cls: b.className, margin: b.style.marginLeft, gap: b.style.getPropertyValue ('--gap') }));
  assert.match (button.cls, /^b x dc-hover-\d+$/);
  assert.equal (button.margin, '3px');
  assert.equal (button.gap, '2px');
  await page.click ('#btn');
  await page.click ('#btn');
  await page.waitForFunction (() => document.querySelector ('#btn').textContent === '2');
  assert.equal (await page.$eval ('#in', (i) => i.value), '');
  assert.equal (await page.evaluate (() => window.__pwned), undefined);
  assert.deepEqual (errors, []);
  await context.close();
});

test ('the template runtime reports a missing logic class and a failing render', async () => {
  const cases = [
    { name: 'no logic class', script: 'const x = 1;', expect: /doc\.dc\.html: its logic script must define `class Component extends DCLogic`/ },
    { name: 'render failure', script: 'class Component extends DCLogic { renderVals() { throw new Error("render broke"); } }', expect: /render broke/ },
  ];
  for (const c of cases) {
    const { page, context } = await openDocument (`<x-dc><p id="p">{{title}}</p></x-dc><script type="text/x-dc" data-dc-script>${c.script}</script>`);
    await page.waitForSelector ('#dc-root .sc-host', { timeout: 10000 });
    assert.match (await page.textContent ('#dc-root'), c.expect, c.name);
    assert.equal (await page.evaluate (() => document.getElementById ('dc-root') !== null), true, c.name);
    await context.close();
  }
});
