// Draws the page's pictures: the panel background and the knob and slider
// sprite strips. The output depends on nothing but this file (no clock, no
// randomness), so every build embeds the same pictures.
//
//   node make-images.mjs <output folder>
//
// bg.jpg        1651 x 922, the design stage
// knob.png      201 frames of 256 x 256 stacked vertically (frame = norm x 200)
// slider02.png  128 frames of 128 x 428 stacked vertically; the page draws the
//               rectangle at (29, 18) of size 98 x 396 of each frame

import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { createRequire } from 'node:module';

const require = createRequire (import.meta.url);
const jpeg = require ('jpeg-js');

const clamp01 = (x) => Math.min (1, Math.max (0, x));
const mix = (a, b, t) => a + (b - a) * t;
const smooth = (edge0, edge1, x) => { const t = clamp01 ((x - edge0) / (edge1 - edge0)); return t * t * (3 - 2 * t); };

// An RGBA canvas with "over" compositing of a colour at a coverage.
function makeCanvas (width, height)
{
    const data = new Uint8ClampedArray (width * height * 4);
    return {
        width, height, data,
        blend (x, y, [r, g, b, a])
        {
            if (a <= 0) return;
            const i = (y * width + x) * 4;
            const da = data[i + 3] / 255;
            const oa = a + da * (1 - a);
            if (oa <= 0) return;
            data[i]     = (r * a + data[i]     * da * (1 - a)) / oa;
            data[i + 1] = (g * a + data[i + 1] * da * (1 - a)) / oa;
            data[i + 2] = (b * a + data[i + 2] * da * (1 - a)) / oa;
            data[i + 3] = oa * 255;
        },
    };
}

// PNG with 8-bit RGBA rows, filter 0, fixed zlib level: deterministic bytes.
function encodePng ({ width, height, data })
{
    const crcTable = new Int32Array (256).map ((_, n) => {
        let c = n;
        for (let k = 0; k < 8; ++k) c = (c & 1) ? (0xedb88320 ^ (c >>> 1)) : (c >>> 1);
        return c;
    });
    const crc32 = (buf) => { let c = -1; for (const byte of buf) c = crcTable[(c ^ byte) & 0xff] ^ (c >>> 8); return (c ^ -1) >>> 0; };
    const chunk = (type, body) => {
        const head = Buffer.alloc (8);
        head.writeUInt32BE (body.length, 0);
        head.write (type, 4, 'latin1');
        const tail = Buffer.alloc (4);
        tail.writeUInt32BE (crc32 (Buffer.concat ([head.subarray (4), body])), 0);
        return Buffer.concat ([head, body, tail]);
    };

    const ihdr = Buffer.alloc (13);
    ihdr.writeUInt32BE (width, 0);
    ihdr.writeUInt32BE (height, 4);
    ihdr[8] = 8; ihdr[9] = 6; ihdr[10] = 0; ihdr[11] = 0; ihdr[12] = 0;

    const raw = Buffer.alloc ((width * 4 + 1) * height);
    for (let y = 0; y < height; ++y)
        Buffer.from (data.buffer, y * width * 4, width * 4).copy (raw, y * (width * 4 + 1) + 1);

    return Buffer.concat ([
        Buffer.from ([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
        chunk ('IHDR', ihdr),
        chunk ('IDAT', zlib.deflateSync (raw, { level: 9 })),
        chunk ('IEND', Buffer.alloc (0)),
    ]);
}

// One knob frame: a ridged dark body, a value arc from -135 to +135 degrees
// and a pointer line.
function drawKnob (canvas, top, norm)
{
    const size = 256, c = size / 2;
    const angle = (-135 + 270 * norm) * Math.PI / 180;
    const pointer = [Math.sin (angle), -Math.cos (angle)];

    for (let y = 0; y < size; ++y)
        for (let x = 0; x < size; ++x)
        {
            const dx = x + 0.5 - c, dy = y + 0.5 - c;
            const r = Math.hypot (dx, dy);
            const a = Math.atan2 (dx, -dy) * 180 / Math.PI;
            const py = top + y;

            // arc track and value arc
            const onRing = smooth (104, 105.5, r) * (1 - smooth (112.5, 114, r));
            if (onRing > 0 && a >= -135 && a <= 135)
            {
                const lit = a <= -135 + 270 * norm;
                canvas.blend (x, py, lit ? [240, 134, 58, onRing] : [48, 51, 56, onRing]);
            }

            // shadow, body with ridges, top face
            canvas.blend (x, py, [0, 0, 0, 0.45 * (1 - smooth (88, 100, r))]);
            const body = 1 - smooth (92, 93.5, r);
            if (body > 0)
            {
                const ridge = 0.5 + 0.5 * Math.cos (Math.atan2 (dy, dx) * 36);
                const shade = mix (34, 52, clamp01 ((-dy + 92) / 184)) + 6 * ridge * smooth (70, 80, r);
                canvas.blend (x, py, [shade, shade + 2, shade + 5, body]);
            }
            const face = 1 - smooth (70, 71.5, r);
            if (face > 0)
            {
                const shade = mix (66, 30, clamp01 ((dy + 70) / 140));
                canvas.blend (x, py, [shade, shade + 2, shade + 4, face]);
            }

            // pointer: a rounded line from radius 26 to 66 along the angle
            const along = dx * pointer[0] + dy * pointer[1];
            const across = Math.abs (dx * pointer[1] - dy * pointer[0]);
            const t = Math.min (66, Math.max (26, along));
            const dist = Math.hypot (along - t, across);
            const line = 1 - smooth (4.5, 6, dist);
            if (line > 0) canvas.blend (x, py, [238, 238, 232, line]);
        }
}

// One slider frame: a slot and a cap; the cap's centre runs from y 392 (norm 0)
// to y 40 (norm 1) inside the drawn rectangle (29, 18, 98, 396).
function drawSlider (canvas, top, norm)
{
    const left = 29, right = 29 + 98, capY = 18 + mix (370, 26, norm);

    for (let y = 0; y < 428; ++y)
        for (let x = 0; x < 128; ++x)
        {
            const px = x + 0.5, py = y + 0.5, row = top + y;
            if (px < left || px >= right || py < 18 || py >= 18 + 396) continue;

            const slot = (1 - smooth (3, 4.5, Math.abs (px - 78))) * (1 - smooth (380, 384, Math.abs (py - 216) * 2));
            if (slot > 0) canvas.blend (x, row, [10, 11, 13, slot]);

            for (let tick = 0; tick <= 10; ++tick)
            {
                const ty = 18 + mix (370, 26, tick / 10);
                const on = (1 - smooth (0.6, 1.4, Math.abs (py - ty))) * (px > 36 && px < 56 ? 1 : 0);
                if (on > 0) canvas.blend (x, row, [110, 114, 120, on]);
            }

            const capDx = Math.max (0, Math.abs (px - 78) - 18), capDy = Math.max (0, Math.abs (py - capY) - 12);
            const cap = 1 - smooth (2.5, 4, Math.hypot (capDx, capDy));
            if (cap > 0)
            {
                const shade = mix (92, 40, clamp01 ((py - capY + 16) / 32));
                canvas.blend (x, row, [shade, shade + 2, shade + 4, cap]);
                const mark = (1 - smooth (1, 2, Math.abs (py - capY))) * (Math.abs (px - 78) < 18 ? 1 : 0);
                if (mark > 0) canvas.blend (x, row, [240, 134, 58, mark]);
            }
        }
}

// The panel: a dark brushed plate with recessed section bands.
function drawBackground ()
{
    const width = 1651, height = 922;
    const rgba = Buffer.alloc (width * height * 4);
    const bands = [[20, 150, 1611, 600], [20, 770, 1611, 132]];

    for (let y = 0; y < height; ++y)
        for (let x = 0; x < width; ++x)
        {
            const grain = ((x * 7919 + y * 104729) % 17) / 17 - 0.5;
            let shade = mix (30, 18, y / height) + 2 * Math.sin (y * 0.9) * 0.5 + grain * 2;
            for (const [bx, by, bw, bh] of bands)
            {
                const inside = x >= bx && x < bx + bw && y >= by && y < by + bh;
                if (inside) shade -= 8;
                const edge = (Math.abs (y - by) < 1 || Math.abs (y - by - bh) < 1) && x >= bx && x < bx + bw;
                if (edge) shade += 24;
            }
            const i = (y * width + x) * 4;
            rgba[i] = shade; rgba[i + 1] = shade + 2; rgba[i + 2] = shade + 5; rgba[i + 3] = 255;
        }

    return jpeg.encode ({ data: rgba, width, height }, 90).data;
}

const out = process.argv[2];
if (! out)
{
    console.error ('usage: node make-images.mjs <output folder>');
    process.exit (2);
}
fs.mkdirSync (out, { recursive: true });

const knob = makeCanvas (256, 256 * 201);
for (let frame = 0; frame < 201; ++frame)
    drawKnob (knob, frame * 256, frame / 200);

const slider = makeCanvas (128, 428 * 128);
for (let frame = 0; frame < 128; ++frame)
    drawSlider (slider, frame * 428, frame / 127);

fs.writeFileSync (path.join (out, 'bg.jpg'), drawBackground());
fs.writeFileSync (path.join (out, 'knob.png'), encodePng (knob));
fs.writeFileSync (path.join (out, 'slider02.png'), encodePng (slider));
