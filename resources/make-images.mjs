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

import { fileURLToPath } from 'node:url';

const here = path.dirname (fileURLToPath (import.meta.url));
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
                const lit = norm > 0 && a <= -135 + 270 * norm;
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

// ---- Text: TrueType outlines from a WOFF file, filled with coverage-exact
// anti-aliasing, so the panel's titles are set in the page's own typeface.

function readWoff (bytes)
{
    if (bytes.toString ('latin1', 0, 4) !== 'wOFF')
        throw new Error ('not a WOFF file');
    const tables = {};
    const count = bytes.readUInt16BE (12);
    for (let i = 0; i < count; ++i)
    {
        const at = 44 + i * 20;
        const tag = bytes.toString ('latin1', at, at + 4);
        const offset = bytes.readUInt32BE (at + 4), length = bytes.readUInt32BE (at + 8), original = bytes.readUInt32BE (at + 12);
        const data = bytes.subarray (offset, offset + length);
        tables[tag] = length < original ? zlib.inflateSync (data) : data;
    }
    return tables;
}

function loadFont (file)
{
    const t = readWoff (fs.readFileSync (file));
    const unitsPerEm = t.head.readUInt16BE (18);
    const longLoca = t.head.readInt16BE (50) === 1;
    const numGlyphs = t.maxp.readUInt16BE (4);
    const numberOfHMetrics = t.hhea.readUInt16BE (34);
    const advance = (glyph) => t.hmtx.readUInt16BE (4 * Math.min (glyph, numberOfHMetrics - 1));
    const locaAt = (glyph) => longLoca ? t.loca.readUInt32BE (glyph * 4) : t.loca.readUInt16BE (glyph * 2) * 2;

    // Character to glyph: the Windows Unicode subtable in format 4.
    const map = new Map();
    const tableCount = t.cmap.readUInt16BE (2);
    for (let i = 0; i < tableCount; ++i)
    {
        const platform = t.cmap.readUInt16BE (4 + i * 8), encoding = t.cmap.readUInt16BE (6 + i * 8);
        const offset = t.cmap.readUInt32BE (8 + i * 8);
        if (platform !== 3 || encoding !== 1 || t.cmap.readUInt16BE (offset) !== 4)
            continue;
        const segments = t.cmap.readUInt16BE (offset + 6) / 2;
        const ends = offset + 14, starts = ends + segments * 2 + 2, deltas = starts + segments * 2, ranges = deltas + segments * 2;
        for (let s = 0; s < segments; ++s)
        {
            const end = t.cmap.readUInt16BE (ends + s * 2), start = t.cmap.readUInt16BE (starts + s * 2);
            const delta = t.cmap.readInt16BE (deltas + s * 2), range = t.cmap.readUInt16BE (ranges + s * 2);
            for (let c = start; c <= end && c !== 0xffff; ++c)
            {
                let glyph;
                if (range === 0)
                    glyph = (c + delta) & 0xffff;
                else
                {
                    glyph = t.cmap.readUInt16BE (ranges + s * 2 + range + (c - start) * 2);
                    if (glyph !== 0) glyph = (glyph + delta) & 0xffff;
                }
                map.set (c, glyph);
            }
        }
    }

    // A glyph's contours as lists of { x, y, on } points in font units.
    function contours (glyph)
    {
        if (glyph >= numGlyphs) return [];
        const start = locaAt (glyph), end = locaAt (glyph + 1);
        if (end <= start) return [];
        const g = t.glyf.subarray (start, end);
        const count = g.readInt16BE (0);
        if (count < 0)
        {
            // A composite: parts placed by an offset (scaled parts do not occur in these titles).
            const result = [];
            let at = 10, more = true;
            while (more)
            {
                const flags = g.readUInt16BE (at), part = g.readUInt16BE (at + 2);
                at += 4;
                let dx, dy;
                if (flags & 1) { dx = g.readInt16BE (at); dy = g.readInt16BE (at + 2); at += 4; }
                else { dx = g.readInt8 (at); dy = g.readInt8 (at + 1); at += 2; }
                if (flags & 8) at += 2; else if (flags & 0x40) at += 4; else if (flags & 0x80) at += 8;
                for (const c of contours (part))
                    result.push (c.map ((p) => ({ x: p.x + dx, y: p.y + dy, on: p.on })));
                more = (flags & 0x20) !== 0;
            }
            return result;
        }
        const endPoints = [];
        for (let i = 0; i < count; ++i) endPoints.push (g.readUInt16BE (10 + i * 2));
        const points = count ? endPoints[count - 1] + 1 : 0;
        let at = 10 + count * 2;
        at += 2 + g.readUInt16BE (at);
        const flags = [];
        while (flags.length < points)
        {
            const f = g[at++];
            flags.push (f);
            if (f & 8) { let repeat = g[at++]; while (repeat-- > 0) flags.push (f); }
        }
        const coords = (shortBit, sameBit) => {
            const out = [];
            let value = 0;
            for (const f of flags)
            {
                if (f & shortBit) { const d = g[at++]; value += (f & sameBit) ? d : -d; }
                else if (! (f & sameBit)) { value += g.readInt16BE (at); at += 2; }
                out.push (value);
            }
            return out;
        };
        const xs = coords (2, 16), ys = coords (4, 32);
        const result = [];
        let first = 0;
        for (const last of endPoints)
        {
            const c = [];
            for (let i = first; i <= last; ++i) c.push ({ x: xs[i], y: ys[i], on: (flags[i] & 1) !== 0 });
            result.push (c);
            first = last + 1;
        }
        return result;
    }

    return { unitsPerEm, glyphOf: (c) => map.get (c) || 0, advance, contours };
}

// A contour of on- and off-curve points as a closed polyline, the quadratic
// pieces cut into short lines.
function flatten (contour, transform)
{
    const n = contour.length;
    if (n === 0) return [];
    const pts = [];
    for (let i = 0; i < n; ++i)
    {
        const p = contour[i], q = contour[(i + 1) % n];
        pts.push (p);
        if (! p.on && ! q.on) pts.push ({ x: (p.x + q.x) / 2, y: (p.y + q.y) / 2, on: true });
    }
    let start = pts.findIndex ((p) => p.on);
    const ordered = pts.slice (start).concat (pts.slice (0, start));
    const out = [transform (ordered[0])];
    for (let i = 1; i <= ordered.length; ++i)
    {
        const p = ordered[i % ordered.length];
        if (p.on) { out.push (transform (p)); continue; }
        const from = ordered[i - 1], to = ordered[(i + 1) % ordered.length];
        const a = transform (from), b = transform (p), c = transform (to);
        for (let k = 1; k <= 8; ++k)
        {
            const s = k / 8;
            out.push ({ x: (1 - s) * (1 - s) * a.x + 2 * s * (1 - s) * b.x + s * s * c.x,
                        y: (1 - s) * (1 - s) * a.y + 2 * s * (1 - s) * b.y + s * s * c.y });
        }
        ++i;
    }
    return out;
}

function textWidth (font, text, size, tracking = 0)
{
    let width = 0;
    for (const ch of text) width += font.advance (font.glyphOf (ch.codePointAt (0))) * size / font.unitsPerEm + tracking;
    return width - tracking;
}

// Fills a text into an RGB plate: baseline at y, nonzero winding, coverage
// from 4 sub-rows per pixel with exact horizontal coverage.
function drawText (plate, font, text, x, baseline, size, colour, tracking = 0)
{
    const scale = size / font.unitsPerEm;
    const edges = [];
    let pen = x;
    for (const ch of text)
    {
        const glyph = font.glyphOf (ch.codePointAt (0));
        const origin = pen;
        for (const contour of font.contours (glyph))
        {
            const line = flatten (contour, (p) => ({ x: origin + p.x * scale, y: baseline - p.y * scale }));
            for (let i = 0; i + 1 < line.length; ++i)
                if (line[i].y !== line[i + 1].y) edges.push ([line[i], line[i + 1]]);
        }
        pen += font.advance (glyph) * scale + tracking;
    }
    if (! edges.length) return;
    const top = Math.max (0, Math.floor (Math.min (...edges.flatMap (([a, b]) => [a.y, b.y]))));
    const bottom = Math.min (plate.height - 1, Math.ceil (Math.max (...edges.flatMap (([a, b]) => [a.y, b.y]))));
    const left = Math.max (0, Math.floor (x) - 1), right = Math.min (plate.width - 1, Math.ceil (pen) + 1);
    const cover = new Float32Array (right - left + 2);
    const rows = 4;
    for (let y = top; y <= bottom; ++y)
    {
        cover.fill (0);
        for (let r = 0; r < rows; ++r)
        {
            const sy = y + (r + 0.5) / rows;
            const hits = [];
            for (const [a, b] of edges)
            {
                const lo = Math.min (a.y, b.y), hi = Math.max (a.y, b.y);
                if (sy < lo || sy >= hi) continue;
                hits.push ({ x: a.x + (sy - a.y) / (b.y - a.y) * (b.x - a.x), dir: b.y > a.y ? 1 : -1 });
            }
            hits.sort ((p, q) => p.x - q.x);
            let winding = 0;
            for (let i = 0; i + 1 < hits.length; ++i)
            {
                winding += hits[i].dir;
                if (winding === 0) continue;
                const x0 = Math.max (left, hits[i].x), x1 = Math.min (right + 1, hits[i + 1].x);
                for (let px = Math.floor (x0); px < x1; ++px)
                    cover[px - left] += (Math.min (px + 1, x1) - Math.max (px, x0)) / rows;
            }
        }
        for (let px = left; px <= right; ++px)
            if (cover[px - left] > 0) plate.blend (px, y, colour, Math.min (1, cover[px - left]));
    }
}

// ---- The panel background.

// An RGB plate of floats with "over" blending.
function makePlate (width, height)
{
    const rgb = new Float32Array (width * height * 3);
    return {
        width, height, rgb,
        blend (x, y, [r, g, b], a)
        {
            if (a <= 0 || x < 0 || y < 0 || x >= width || y >= height) return;
            const i = (y * width + x) * 3;
            rgb[i] += (r - rgb[i]) * a;
            rgb[i + 1] += (g - rgb[i + 1]) * a;
            rgb[i + 2] += (b - rgb[i + 2]) * a;
        },
    };
}

// A small integer hash, for grain that is the same on every run.
function hash (x, y)
{
    let h = (x * 374761393 + y * 668265263) | 0;
    h = Math.imul (h ^ (h >>> 13), 1274126177);
    return ((h ^ (h >>> 16)) >>> 0) / 4294967296;
}

// Fills a rounded rectangle; colour may be a function of (x, y).
function fillRoundRect (plate, x, y, w, h, radius, colour, alpha = 1, soft = 1)
{
    const cx = x + w / 2, cy = y + h / 2, hx = w / 2 - radius, hy = h / 2 - radius;
    const pad = Math.ceil (soft) + 1;
    for (let py = Math.floor (y) - pad; py <= Math.ceil (y + h) + pad; ++py)
        for (let px = Math.floor (x) - pad; px <= Math.ceil (x + w) + pad; ++px)
        {
            const qx = Math.max (Math.abs (px + 0.5 - cx) - hx, 0), qy = Math.max (Math.abs (py + 0.5 - cy) - hy, 0);
            const distance = Math.hypot (qx, qy) - radius;
            const coverage = clamp01 (0.5 - distance / soft);
            if (coverage > 0)
                plate.blend (px, py, typeof colour === 'function' ? colour (px, py) : colour, coverage * alpha);
        }
}

// A 1 px outline of a rounded rectangle.
function strokeRoundRect (plate, x, y, w, h, radius, colour, alpha = 1)
{
    const cx = x + w / 2, cy = y + h / 2, hx = w / 2 - radius, hy = h / 2 - radius;
    for (let py = Math.floor (y) - 2; py <= Math.ceil (y + h) + 2; ++py)
        for (let px = Math.floor (x) - 2; px <= Math.ceil (x + w) + 2; ++px)
        {
            const qx = Math.max (Math.abs (px + 0.5 - cx) - hx, 0), qy = Math.max (Math.abs (py + 0.5 - cy) - hy, 0);
            const distance = Math.abs (Math.hypot (qx, qy) - radius + 0.5);
            const coverage = clamp01 (1 - distance);
            if (coverage > 0)
                plate.blend (px, py, typeof colour === 'function' ? colour (px, py) : colour, coverage * alpha);
        }
}

// The sections of the panel: each frames the controls that the page places
// in it, with its title in a band along the top.
const upperTop = 146, upperBottom = 610, lowerTop = 734, lowerBottom = 913;
const sections = [
    { title: 'PERFORMANCE', x: 14, w: 178, top: upperTop, bottom: upperBottom },
    { title: 'LFO \u00b7 MODULATION', x: 200, w: 192, top: upperTop, bottom: upperBottom },
    { title: 'OSCILLATORS', x: 400, w: 284, top: upperTop, bottom: upperBottom },
    { title: 'MIXER', x: 692, w: 220, top: upperTop, bottom: upperBottom },
    { title: 'HPF', x: 920, w: 86, top: upperTop, bottom: upperBottom },
    { title: 'FILTER \u00b7 ENV-2', x: 1014, w: 384, top: upperTop, bottom: upperBottom },
    { title: 'AMP \u00b7 ENV-1', x: 1406, w: 231, top: upperTop, bottom: upperBottom },
    { title: 'ENSEMBLE', x: 14, w: 346, top: lowerTop, bottom: lowerBottom },
    { title: 'CHORUS', x: 368, w: 474, top: lowerTop, bottom: lowerBottom },
    { title: 'NEBULA \u00b7 TAPE ECHO \u00b7 SPRING', x: 850, w: 518, top: lowerTop, bottom: lowerBottom },
    { title: 'MASTER \u00b7 PLAY', x: 1376, w: 261, top: lowerTop, bottom: lowerBottom },
];
const titleBand = 24;

function drawBackground (fontFolder)
{
    const width = 1651, height = 922;
    const plate = makePlate (width, height);
    const bold = loadFont (path.join (fontFolder, 'barlow-condensed', 'files', 'barlow-condensed-latin-700-normal.woff'));
    const semi = loadFont (path.join (fontFolder, 'barlow-condensed', 'files', 'barlow-condensed-latin-600-normal.woff'));

    // Brushed dark metal, lighter towards the top.
    for (let y = 0; y < height; ++y)
    {
        const streak = (hash (7, y) - 0.5) * 3;
        for (let x = 0; x < width; ++x)
        {
            const shade = mix (33, 20, y / height) + streak + (hash (x, y) - 0.5) * 3 - 6 * (Math.abs (x / width - 0.5) ** 2);
            const i = (y * width + x) * 3;
            plate.rgb[i] = shade; plate.rgb[i + 1] = shade + 2; plate.rgb[i + 2] = shade + 5;
        }
    }

    // A bezel around the preset strip (1619 x 100 at 16, 12).
    fillRoundRect (plate, 13, 9, 1625, 106, 9, [8, 9, 11], 0.6, 1);
    strokeRoundRect (plate, 13, 9, 1625, 106, 9, [70, 74, 81], 0.5);

    for (const s of sections)
    {
        const h = s.bottom - s.top;
        fillRoundRect (plate, s.x + 1, s.top + 3, s.w, h, 7, [0, 0, 0], 0.45, 4);
        fillRoundRect (plate, s.x, s.top, s.w, h, 7, (px, py) => {
            const shade = mix (23, 16, (py - s.top) / h) + (hash (px, py) - 0.5) * 2;
            return [shade, shade + 1, shade + 4];
        });
        fillRoundRect (plate, s.x, s.top, s.w, titleBand + 6, 7, (px, py) => {
            const shade = mix (46, 34, (py - s.top) / titleBand);
            return [shade, shade + 2, shade + 6];
        });
        fillRoundRect (plate, s.x + 1, s.top + titleBand, s.w - 2, 6, 0, [18, 19, 23]);
        for (let x = s.x + 1; x < s.x + s.w - 1; ++x)
        {
            plate.blend (x, s.top + titleBand, [240, 134, 58], 0.55);
            plate.blend (x, s.top + titleBand + 1, [0, 0, 0], 0.5);
        }
        strokeRoundRect (plate, s.x, s.top, s.w, h, 7, [78, 83, 92], 0.9);
        fillRoundRect (plate, s.x + 9, s.top + 7, 3, 11, 1, [240, 134, 58]);
        drawText (plate, bold, s.title, s.x + 18, s.top + 18, 17, [222, 224, 228], 1.6);
    }

    // An engraved line across the gap between the two rows.
    const legend = 'EIGHT-VOICE POLYPHONIC SYNTHESIZER';
    const legendWidth = textWidth (semi, legend, 14, 3);
    const middle = (upperBottom + lowerTop) / 2;
    for (let x = 14; x < 1637; ++x)
        if (Math.abs (x - width / 2) > legendWidth / 2 + 18)
        {
            plate.blend (x, Math.round (middle), [0, 0, 0], 0.6);
            plate.blend (x, Math.round (middle) + 1, [90, 95, 104], 0.35);
        }
    drawText (plate, semi, legend, width / 2 - legendWidth / 2, middle + 5, 14, [128, 133, 141], 3);

    const rgba = Buffer.alloc (width * height * 4);
    for (let i = 0, j = 0; i < plate.rgb.length; i += 3, j += 4)
    {
        rgba[j] = plate.rgb[i]; rgba[j + 1] = plate.rgb[i + 1]; rgba[j + 2] = plate.rgb[i + 2]; rgba[j + 3] = 255;
    }
    return jpeg.encode ({ data: rgba, width, height }, 92).data;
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

fs.writeFileSync (path.join (out, 'bg.jpg'), drawBackground (path.join (here, 'node_modules', '@fontsource')));
fs.writeFileSync (path.join (out, 'knob.png'), encodePng (knob));
fs.writeFileSync (path.join (out, 'slider02.png'), encodePng (slider));
