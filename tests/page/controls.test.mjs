// The panel's controls in headless Chromium: their places, defaults and
// captions against an independent copy of the catalogue, how each kind
// answers the mouse, touch and the editor, and the value texts.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { useBrowser, served, files, root, openPage, waitForReady } from './harness.mjs';
import { catalogue, byPath } from './catalogue.mjs';

useBrowser();

const V = '/Vantorel/';

async function openPanel (options) {
  const opened = await openPage (options);
  await waitForReady (opened.page);
  return opened;
}

// The control's box in design pixels on the stage.
function designBox (page, path) {
  return page.evaluate ((p) => {
    const stage = document.querySelector ('[data-stage]').getBoundingClientRect();
    const scale = stage.width / 1651;
    const r = document.querySelector (`[data-param="${p}"]`).getBoundingClientRect();
    return { left: (r.left - stage.left) / scale, top: (r.top - stage.top) / scale, width: r.width / scale, height: r.height / scale };
  }, path);
}

// A point inside a control on the screen: fractions of its box from the
// top-left corner.
async function pointIn (page, path, fx = 0.5, fy = 0.5) {
  const r = await page.locator (`[data-param="${path}"]`).boundingBox();
  return { x: r.x + r.width * fx, y: r.y + r.height * fy };
}

// The "uiParamChange" payloads since the last call.
async function takeSent (page) {
  return page.evaluate (() => {
    const sent = window.__events.filter ((e) => e.name === 'uiParamChange').map ((e) => e.payload);
    window.__events.length = 0;
    return sent;
  });
}

const textOf = (page, path, part) => page.locator (`[data-param="${path}"] ${part}`).textContent();
const captionOf = (page, path) => textOf (page, path, '.vt-c-cap');
const valueTextOf = (page, path) => textOf (page, path, '.vt-c-val');
const getParam = (page, path) => page.evaluate ((p) => window.getParam (p), path);
const setParam = (page, path, value) => page.evaluate (([p, v]) => window.setParam (p, v), [path, value]);

test ('every control sits in its box with its default and caption, in catalogue order, without overlapping', async () => {
  const { page, context, errors } = await openPanel();
  const built = await page.evaluate (() => [...document.querySelectorAll ('[data-panel] [data-param]')].map ((el) => el.dataset.param));
  assert.deepEqual (built, catalogue.map ((c) => c.path));

  const boxes = [];
  for (const c of catalogue) {
    const box = await designBox (page, c.path);
    for (const side of ['left', 'top', 'width', 'height'])
      assert.ok (Math.abs (box[side] - c.box[side]) <= 1, `${c.path} ${side}: ${box[side]} for ${c.box[side]}`);
    boxes.push ({ path: c.path, box });

    assert.deepEqual (await getParam (page, c.path), c.def, c.path);
    assert.equal (await captionOf (page, c.path), c.caption, c.path);
    const data = await page.locator (`[data-param="${c.path}"]`).evaluate ((el) => ({ ...el.dataset }));
    assert.equal (data.default, String (c.def), c.path);
    if (c.options)
      assert.equal (data.options, c.options.join (','), c.path);
    else
      assert.deepEqual ([Number (data.min), Number (data.max)], [c.min, c.max], c.path);
  }

  // Sprite boxes 53 wide at a 52 pitch share one (transparent) column.
  const overlap = (a, b) => Math.min (a.left + a.width, b.left + b.width) - Math.max (a.left, b.left) > 1
                            && Math.min (a.top + a.height, b.top + b.height) - Math.max (a.top, b.top) > 1;
  for (let i = 0; i < boxes.length; ++i)
    for (let j = i + 1; j < boxes.length; ++j)
      assert.ok (! overlap (boxes[i].box, boxes[j].box), boxes[i].path + ' overlaps ' + boxes[j].path);

  // No caption or value text runs into another control.
  const texts = await page.evaluate (() => [...document.querySelectorAll ('.vt-c-cap, .vt-c-val')].map ((el) => {
    const r = el.getBoundingClientRect();
    return { owner: el.parentElement.dataset.param, box: { left: r.left, top: r.top, width: r.width, height: r.height } };
  }));
  for (const t of texts)
    for (const b of boxes)
      if (b.path !== t.owner)
        assert.ok (! overlap (t.box, b.box), `the text of ${t.owner} runs into ${b.path}`);

  assert.deepEqual (errors, []);
  await context.close();
});

test ('value texts: units, decimals, whole numbers and the Init envelope times under both envelope types', async () => {
  const { page, context } = await openPanel();
  const defaults = [
    ['LFO/Rate', '1.00 Hz'], ['LFO/Delay', '0.00 s'], ['Perform/Mod_Rate', '5.70 Hz'], ['VCO2/Fine', '0.00 c'],
    ['VCO2/Sub_Range', '0'], ['PWM/PW', '0.49'], ['HPF/Position', 'Flat'], ['Chorus/Rate_Trim', '1.00 \u00d7'],
    ['Nebula/Repeat_Rate', '375 ms'], ['Nebula/Bass_EQ', '0.00 dB'], ['Master/Bend_Range', '2'], ['Play/Uni_Detune', '12.0 c'],
    ['Play/Glide', '0.00 s'], ['Ensemble/Rate', '0.31 Hz'],
    ['Env1/Attack', '3.0 ms'], ['Env1/Decay', '134 ms'], ['Env1/Release', '83 ms'],
    ['Env2/Attack', '5.0 ms'], ['Env2/Decay', '100 ms'], ['Env2/Release', '100 ms'],
  ];
  for (const [p, text] of defaults)
    assert.equal (await valueTextOf (page, V + p), text, p);

  const moved = [
    ['Nebula/Bass_EQ', -12, '-12.0 dB'], ['Nebula/Treble_EQ', 12, '12.0 dB'], ['Nebula/Repeat_Rate', 1500, '1500 ms'],
    ['Nebula/Repeat_Rate', 99.5, '99.5 ms'], ['VCO2/Fine', -50, '-50.0 c'], ['Env1/Attack', 10, '2.79 s'], ['Env1/Release', 10, '3.80 s'],
    ['Env1/Attack', 0, '2.2 ms'], ['Env1/Decay', -3, '1.0 ms'],
  ];
  for (const [p, value, text] of moved) {
    await setParam (page, V + p, value);
    assert.equal (await valueTextOf (page, V + p), text, `${p} at ${value}`);
  }
  for (const p of ['Env1/Attack', 'Env1/Decay', 'Env1/Release'])
    await setParam (page, V + p, byPath.get (V + p).def);

  // Changing a type redraws its three times from the other tables.
  await setParam (page, V + 'Env1/Type', 'Mk2 firmware');
  await setParam (page, V + 'Env2/Type', 1);
  const mk2 = [['Env1/Attack', '22 ms'], ['Env1/Decay', '454 ms'], ['Env1/Release', '255 ms'],
               ['Env2/Attack', '45 ms'], ['Env2/Decay', '317 ms'], ['Env2/Release', '317 ms']];
  for (const [p, text] of mk2)
    assert.equal (await valueTextOf (page, V + p), text, p + ' under Mk2');
  assert.equal (await textOf (page, V + 'Env2/Type', '.vt-c-box'), 'MK2 FW');
  await setParam (page, V + 'Env2/Decay', 10);
  assert.equal (await valueTextOf (page, V + 'Env2/Decay'), '13.4 s');

  // A synced LFO rate reads as note values; the value itself stays in Hz.
  const synced = [[0.05, '2/1'], [20, '1/16'], [10.025, '1/4']];
  await setParam (page, V + 'LFO/Sync', 1);
  for (const [hz, text] of synced) {
    await setParam (page, V + 'LFO/Rate', hz);
    assert.equal (await valueTextOf (page, V + 'LFO/Rate'), text, `${hz} Hz synced`);
    assert.equal (await getParam (page, V + 'LFO/Rate'), hz);
  }
  await setParam (page, V + 'LFO/Sync', 'off');
  assert.equal (await valueTextOf (page, V + 'LFO/Rate'), '10.0 Hz');
  assert.deepEqual (await takeSent (page), []);
  await context.close();
});

test ('the editor\'s values are accepted, clamped and mapped, and nothing is sent back', async () => {
  const { page, context } = await openPanel();
  await takeSent (page);
  const cases = [
    // path, value from the editor, the page's value afterwards
    ['VCF/Cutoff', 5, 1], ['VCF/Cutoff', -3, 0], ['VCF/Cutoff', '0.25', 0.25], ['VCF/Cutoff', NaN, 0.25],
    ['VCF/Cutoff', null, 0.25], ['VCF/Cutoff', '', 0.25], ['VCF/Cutoff', 0.5, 0.5], ['VCF/Cutoff', 'throws', 0.5],
    ['VCF/Cutoff', [], 0.5], ['VCF/Cutoff', true, 0.5],
    ['VCO2/Sub_Range', 3.6, 4], ['VCO2/Sub_Range', -30, -12], ['Master/Bend_Range', 2.4, 2],
    ['Perform/Bend', 2, 1], ['Perform/Mod', -1, 0],
    ['Nebula/Mode', 12, 'H1'], ['Nebula/Mode', 13, 'H2'], ['Nebula/Mode', -1, 'R'], ['Nebula/Mode', 'H23', 'H23'],
    ['Nebula/Mode', 'h23', 'H1'], ['Nebula/Mode', 5.000000, 'H23'], ['Nebula/Mode', null, 'H1'],
    ['Mixer/Noise_Src', 1, 'Ring Mod'], ['Mixer/Noise_Src', 2, 'Noise'], ['VCF/Env_Polarity', '\u2212', '\u2212'],
    ['HPF/Position', 2, 'Step2'], ['HPF/Position', 9, 'Step3'], ['HPF/Position', -4, 'Boost'], ['HPF/Position', 1.4, 'Flat'],
    ['HPF/Position', 'Step3', 'Step3'], ['HPF/Position', 'Step9', 'Boost'],
    ['LFO/Sync', 'ON', 1], ['LFO/Sync', 'off', 0], ['LFO/Sync', '1', 1], ['LFO/Sync', 'yes', 0], ['LFO/Sync', 1, 1],
    ['LFO/Sync', 0, 0], ['LFO/Sync', 0.5, 1], ['LFO/Sync', null, 0],
  ];
  for (const [p, value, expected] of cases) {
    await page.evaluate (([p, v]) => window.setParam (p, v === 'throws' ? { toString() { throw new Error ('no'); } } : v), [V + p, value]);
    assert.deepEqual (await getParam (page, V + p), expected, `${p} given ${String (value)}`);
  }
  assert.equal (await valueTextOf (page, V + 'VCO2/Sub_Range'), '-12');
  await setParam (page, V + 'VCO2/Sub_Range', 3.6);
  assert.equal (await valueTextOf (page, V + 'VCO2/Sub_Range'), '4');
  assert.equal (await textOf (page, V + 'LFO/Sync', '.vt-c-box'), 'OFF');

  assert.deepEqual (await takeSent (page), []);
  assert.equal (await page.locator ('[data-preset-name]').textContent(), 'Init');
  await context.close();
});

test ('knobs and sliders follow a vertical drag from the press, finer with Shift, and reset on a double click', async () => {
  for (const { width, scale } of [{ width: 1651, scale: 1 }, { width: 825, scale: 825 / 1651 }]) {
    const { page, context } = await openPanel ({ width });
    const drag = async (p, steps, { shift = false, release = true } = {}) => {
      const start = await pointIn (page, V + p);
      await page.mouse.move (start.x, start.y);
      await page.mouse.down();
      const values = [];
      for (const design of steps) {
        if (shift) await page.keyboard.down ('Shift');
        await page.mouse.move (start.x, start.y - design * scale);
        if (shift) await page.keyboard.up ('Shift');
        values.push (await getParam (page, V + p));
      }
      if (release)
        await page.mouse.up();
      return values;
    };
    const near = (actual, expected, what) => actual.forEach ((v, i) => assert.ok (Math.abs (v - expected[i]) < 1e-6, `${what}: ${actual} for ${expected}`));

    // Cutoff from 0.7274: 200 design pixels for the whole range, whatever the knob's size.
    await takeSent (page);
    near (await drag ('VCF/Cutoff', [20, 60, 200, 100, 40, -40]), [0.8274, 1, 1, 1, 0.9274, 0.5274], 'knob');
    const sent = await takeSent (page);
    assert.ok (sent.length >= 4 && sent.every ((s) => s.path === V + 'VCF/Cutoff'));
    assert.ok (Math.abs (sent.at (-1).value - 0.5274) < 1e-6);
    near (await drag ('Nebula/Mix', [50]), [0.75], 'small knob');
    near (await drag ('VCF/Drive', [20], { shift: true }), [0.2 + 2 * 0.25 * 20 / 200], 'shift');

    // Pressing Shift mid-drag scales the whole distance since the press.
    const start = await pointIn (page, V + 'VCF/Resonance');
    await page.mouse.move (start.x, start.y);
    await page.mouse.down();
    await page.mouse.move (start.x, start.y - 80 * scale);
    const coarse = await getParam (page, V + 'VCF/Resonance');
    await page.keyboard.down ('Shift');
    await page.mouse.move (start.x, start.y - 81 * scale);
    const fine = await getParam (page, V + 'VCF/Resonance');
    await page.keyboard.up ('Shift');
    await page.mouse.move (start.x, start.y - 82 * scale);
    const again = await getParam (page, V + 'VCF/Resonance');
    await page.mouse.up();
    near ([coarse, fine, again], [0.2708 + 0.4, 0.2708 + 81 * 0.25 / 200, 0.2708 + 0.41], 'shift mid-drag');

    // Sliders travel 1.1 x their height: Mixer/VCO1 is 186 high.
    near (await drag ('Mixer/VCO1', [-40.92]), [0.6], 'slider');
    near (await drag ('Mixer/VCO2', [40.92], { shift: true }), [0.05], 'slider with shift');
    // The centre detent: within 3 % of the range of 2 around 0 reads 0.
    await takeSent (page);
    near (await drag ('Pitch/Env_Depth', [10, 5, -5, -7]), [0.1, 0, 0, -0.07], 'detent');
    assert.deepEqual ((await takeSent (page)).map ((s) => Math.round (s.value * 100) / 100), [0.1, 0, -0.07]);
    assert.equal (await valueTextOf (page, V + 'Pitch/Env_Depth'), '-0.07');
    // Whole numbers: 24 steps over 165 design pixels.
    await takeSent (page);
    near (await drag ('VCO2/Sub_Range', [10, 30, 31, -20]), [1, 4, 5, -3], 'whole numbers');
    assert.ok ((await takeSent (page)).every ((s) => Number.isInteger (s.value)));
    near (await drag ('Master/Bend_Range', [30]), [4], 'whole-number knob');

    // A press without movement changes nothing; a double click restores the default and sends it.
    await takeSent (page);
    near (await drag ('VCF/Key_Track', [0]), [0.5], 'press');
    assert.deepEqual (await takeSent (page), []);
    const point = await pointIn (page, V + 'Mixer/VCO1');
    await page.mouse.dblclick (point.x, point.y);
    assert.equal (await getParam (page, V + 'Mixer/VCO1'), 0.8);
    const knob = await pointIn (page, V + 'VCF/Cutoff');
    await page.mouse.dblclick (knob.x, knob.y);
    assert.equal (await getParam (page, V + 'VCF/Cutoff'), 0.7274);
    assert.deepEqual ((await takeSent (page)).map ((s) => [s.path, s.value]),
                      [[V + 'Mixer/VCO1', 0.8], [V + 'VCF/Cutoff', 0.7274]]);

    // The first user move marks the preset as modified.
    assert.equal (await page.locator ('[data-preset-name]').textContent(), 'Init*');
    await context.close();
  }
});

test ('menus and switches step with clicks and send labels; captions and texts follow them', async () => {
  const { page, context } = await openPanel();
  const click = async (p, button = 'left') => {
    const point = await pointIn (page, V + p);
    await page.mouse.click (point.x, point.y, { button });
  };
  await takeSent (page);
  const steps = [
    // path, button, the label sent, the text shown
    ['Nebula/Mode', 'left', 'H1+R', 'H1+R'], ['Nebula/Mode', 'left', 'H12+R', 'H12+R'], ['Nebula/Mode', 'left', 'R', 'R'],
    ['Nebula/Mode', 'left', 'H1', 'H1'], ['Nebula/Mode', 'right', 'R', 'R'], ['Nebula/Mode', 'right', 'H12+R', 'H12+R'],
    ['Play/Mode', 'right', 'SOLO', 'SOLO'], ['Play/Mode', 'left', 'POLY-1', 'POLY-1'],
    ['Env1/Type', 'left', 'Mk2 firmware', 'MK2 FW'], ['Env1/Type', 'left', 'Mk1 analog', 'MK1 ANLG'],
    ['Mixer/Noise_Src', 'left', 'Ring Mod', 'RM'], ['VCF/Slope', 'right', '12dB', '12dB'], ['VCF/Env_Polarity', 'left', '\u2212', '\u2212'],
    ['LFO/Sync', 'left', 1, 'ON'], ['LFO/Sync', 'right', 0, 'OFF'], ['Chorus/On', 'left', 1, 'ON'],
  ];
  for (const [p, button, label, shown] of steps) {
    await click (p, button);
    assert.deepEqual (await takeSent (page), [{ path: V + p, value: label }], `${p} ${button}`);
    assert.equal (await textOf (page, V + p, '.vt-c-box'), shown, p);
  }
  assert.equal (await page.locator (`[data-param="${V}Chorus/On"] .vt-c-lamp.on`).count(), 1);

  // HPF position: the option nearest to the pointer's height, top = last.
  const hpf = [[0.02, 'Step3'], [0.98, 'Boost'], [0.4, 'Step2'], [0.6, 'Flat']];
  for (const [fy, label] of hpf) {
    const point = await pointIn (page, V + 'HPF/Position', 0.5, fy);
    await page.mouse.click (point.x, point.y);
    assert.equal (await getParam (page, V + 'HPF/Position'), label, `at ${fy}`);
    assert.equal (await valueTextOf (page, V + 'HPF/Position'), label);
  }
  assert.deepEqual ((await takeSent (page)).map ((s) => s.value), ['Step3', 'Boost', 'Step2', 'Flat']);
  // A drag sends each option it passes, once.
  const low = await pointIn (page, V + 'HPF/Position', 0.5, 0.95);
  const high = await pointIn (page, V + 'HPF/Position', 0.5, -0.5);
  await page.mouse.move (low.x, low.y);
  await page.mouse.down();
  await page.mouse.move (high.x, high.y, { steps: 12 });
  await page.mouse.up();
  assert.deepEqual ((await takeSent (page)).map ((s) => s.value), ['Boost', 'Flat', 'Step2', 'Step3']);

  // Relabel rules, whether the change comes from a click or from the editor.
  const relabel = [
    ['VCO2/Range', 'LOW', 'VCO2/Sub_Range', 'V2 RATE'], ['VCO2/Range', "4'", 'VCO2/Sub_Range', 'V2 TUNE'],
    ['Mixer/Noise_Src', 'Ring Mod', 'Mixer/Noise', 'RING MOD'], ['Mixer/Noise_Src', 'Noise', 'Mixer/Noise', 'NOISE'],
  ];
  for (const [p, option, target, caption] of relabel) {
    await setParam (page, V + p, option);
    assert.equal (await captionOf (page, V + target), caption, `${p} ${option}`);
  }
  await click ('VCO2/Range', 'right');
  await click ('VCO2/Range', 'right');
  assert.equal (await getParam (page, V + 'VCO2/Range'), "16'");
  await click ('VCO2/Range', 'right');
  assert.equal (await captionOf (page, V + 'VCO2/Sub_Range'), 'V2 RATE');
  await context.close();
});

test ('BEND springs back to 0 on release, MOD holds', async () => {
  const { page, context } = await openPanel();
  await takeSent (page);
  const cases = [
    // strip, pointer heights as fractions of the box from the top, value while held, value after release
    ['Perform/Bend', [0.25, 0], 0.5, 0, [0.5, 1, 0]],
    ['Perform/Mod', [0.25, 0.5], 0.75, 0.5, [0.75, 0.5]],
  ];
  for (const [p, heights, held, after, sentValues] of cases) {
    const first = await pointIn (page, V + p, 0.5, heights[0]);
    await page.mouse.move (first.x, first.y);
    await page.mouse.down();
    assert.ok (Math.abs (await getParam (page, V + p) - held) < 0.01, p);
    const second = await pointIn (page, V + p, 0.5, heights[1]);
    await page.mouse.move (second.x, second.y, { steps: 1 });
    await page.mouse.up();
    assert.ok (Math.abs (await getParam (page, V + p) - after) < 0.01, p);
    const sent = (await takeSent (page)).map ((s) => Math.round (s.value * 100) / 100);
    assert.deepEqual (sent, sentValues, p);
  }
  // The handle's centre follows the value: 17 + (1 - norm) x (178 - 34) from the top.
  const handle = await page.evaluate ((p) => {
    const strip = document.querySelector (`[data-param="${p}"]`).getBoundingClientRect();
    const h = document.querySelector (`[data-param="${p}"] .vt-c-handle`).getBoundingClientRect();
    return h.top + h.height / 2 - strip.top;
  }, V + 'Perform/Mod');
  assert.ok (Math.abs (handle - (17 + 0.5 * 144)) <= 1, String (handle));
  await context.close();
});

test ('a second finger taps a menu while the first drags a knob; a second finger on the same knob is ignored', async () => {
  const { page, context } = await openPanel ({ hasTouch: true });
  const cdp = await context.newCDPSession (page);
  const touch = (type, points) => cdp.send ('Input.dispatchTouchEvent', { type, touchPoints: points });
  const knob = await pointIn (page, V + 'VCF/Cutoff');
  const menu = await pointIn (page, V + 'LFO/Wave');
  // A single tap is the primary pointer's click, which the browser makes:
  // one step, not two.
  await touch ('touchStart', [{ id: 9, x: menu.x, y: menu.y }]);
  await touch ('touchEnd', []);
  await page.waitForFunction ((p) => window.getParam (p) === 'Saw', V + 'LFO/Wave');
  await page.waitForTimeout (400);
  assert.equal (await getParam (page, V + 'LFO/Wave'), 'Saw');
  await takeSent (page);

  const one = { id: 1, x: knob.x, y: knob.y };
  await touch ('touchStart', [one]);
  await touch ('touchMove', [{ ...one, y: knob.y - 20 }]);
  await touch ('touchStart', [{ ...one, y: knob.y - 20 }, { id: 2, x: menu.x, y: menu.y }]);
  await touch ('touchMove', [{ ...one, y: knob.y - 20 }]);
  await touch ('touchMove', [{ ...one, y: knob.y - 40 }]);
  // A third finger on the knob that the first one drives changes nothing.
  await touch ('touchStart', [{ ...one, y: knob.y - 40 }, { id: 3, x: knob.x, y: knob.y + 20 }]);
  await touch ('touchMove', [{ ...one, y: knob.y - 40 }, { id: 3, x: knob.x, y: knob.y - 60 }]);
  await touch ('touchMove', [{ ...one, y: knob.y - 40 }]);
  await touch ('touchEnd', []);
  await page.waitForTimeout (100);

  assert.equal (await getParam (page, V + 'LFO/Wave'), 'Sqr');
  assert.ok (Math.abs (await getParam (page, V + 'VCF/Cutoff') - 0.9274) < 1e-6);
  const sent = await takeSent (page);
  assert.deepEqual (sent.filter ((s) => s.path === V + 'LFO/Wave'), [{ path: V + 'LFO/Wave', value: 'Sqr' }]);
  assert.ok (sent.filter ((s) => s.path === V + 'VCF/Cutoff').every ((s) => s.value <= 0.9274 + 1e-9));

  await context.close();
});

test ('a sweep of every control fetches nothing outside the served files and logs no error; screenshots of the panel', async () => {
  for (const width of [1651, 825]) {
    const { page, context, requests, errors } = await openPanel ({ width });
    // The six faces are inside the page: each loads without a request.
    const faces = await page.evaluate (async () => {
      for (const font of ['500 12px "Barlow Condensed"', '600 12px "Barlow Condensed"', '700 12px "Barlow Condensed"',
                          '400 12px "IBM Plex Mono"', '500 12px "IBM Plex Mono"', '600 12px "IBM Plex Mono"'])
        await document.fonts.load (font);
      return [...document.fonts].map ((f) => `${f.family.replace (/"/g, '')} ${f.weight} ${f.status}`).sort();
    });
    assert.deepEqual (faces, ['Barlow Condensed 500 loaded', 'Barlow Condensed 600 loaded', 'Barlow Condensed 700 loaded',
                              'IBM Plex Mono 400 loaded', 'IBM Plex Mono 500 loaded', 'IBM Plex Mono 600 loaded']);
    await page.screenshot ({ path: path.join (served, '..', `panel-${width}.png`) });

    for (const c of catalogue) {
      const point = await pointIn (page, c.path);
      if (['menu', 'onoff', 'option'].includes (c.kind)) {
        for (let i = 0; i < (c.options ? c.options.length : 2); ++i)
          await page.mouse.click (point.x, point.y);
        assert.deepEqual (await getParam (page, c.path), c.def, c.path);
      } else {
        await page.mouse.move (point.x, point.y);
        await page.mouse.down();
        for (const dy of [-120, 120, 0])
          await page.mouse.move (point.x, point.y + dy);
        await page.mouse.up();
      }
    }
    for (const url of requests)
      assert.ok (url.startsWith (root) && files.has ('/' + url.slice (root.length)), 'not a served file: ' + url);
    assert.deepEqual (errors, []);
    assert.deepEqual ((await page.evaluate (() => window.__events)).filter ((e) => e.name === 'uiJsError'), []);
    await context.close();
  }
});
