// Every factory preset through the built bundle in the headless host, at
// 48 kHz: a held eight-note chord and the short built-in phrase. Fails when a
// render holds a non-finite sample, is silent, peaks above -1 dBFS, or when
// the held chord's loudness (its loudest 400 ms) strays more than 6 dB from
// the bank's median.
// Writes a spectrogram of both renders per preset, and a table of levels,
// into the output folder for listening and looking.
//
//   node factory-sweep.mjs <vantorel-host> <bundle> <preset folder> <parameters.tsv> <output folder>

import { execFile } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';

const run = promisify (execFile);
const [host, bundle, presetFolder, parameterFile, outFolder] = process.argv.slice (2);
if (! outFolder)
{
    console.error ('usage: node factory-sweep.mjs <host> <bundle> <preset folder> <parameters.tsv> <output folder>');
    process.exit (2);
}

const peakLimitDb = -1;
const loudnessWindowDb = 6;
const silenceDb = -60;
const rate = 48000;

fs.mkdirSync (outFolder, { recursive: true });

//==============================================================================
// Plain preset values become the host's normalised values (every range is
// linear); a control whose range is one value cannot be set.
const ranges = new Map();
for (const line of fs.readFileSync (parameterFile, 'utf8').split ('\n'))
{
    if (! line.startsWith ('/'))
        continue;
    const [p, , , min, max] = line.split ('\t');
    ranges.set (p, [Number (min), Number (max)]);
}

function setArguments (preset)
{
    const args = [];
    for (const [p, value] of Object.entries (preset.values))
    {
        const [min, max] = ranges.get (p) ?? [0, 0];
        if (max > min)
            args.push ('--set', `${p}=${((value - min) / (max - min)).toFixed (9)}`);
    }
    return args;
}

//==============================================================================
function readWav (file)
{
    const bytes = fs.readFileSync (file);
    let pos = 12, channels = 2, data = null;
    while (pos + 8 <= bytes.length)
    {
        const id = bytes.toString ('ascii', pos, pos + 4);
        const size = bytes.readUInt32LE (pos + 4);
        if (id === 'fmt ')
            channels = bytes.readUInt16LE (pos + 10);
        if (id === 'data')
            data = bytes.subarray (pos + 8, pos + 8 + size);
        pos += 8 + size + (size & 1);
    }
    const frames = data.length / 4 / channels;
    const left = new Float32Array (frames), right = new Float32Array (frames);
    for (let i = 0; i < frames; ++i)
    {
        left[i] = data.readFloatLE ((i * channels) * 4);
        right[i] = data.readFloatLE ((i * channels + 1) * 4);
    }
    return { left, right };
}

const toDb = (x) => 20 * Math.log10 (Math.max (x, 1e-12));

function measure ({ left, right })
{
    let peak = 0, sum = 0, finite = true;
    for (let i = 0; i < left.length; ++i)
        for (const x of [left[i], right[i]])
        {
            if (! Number.isFinite (x))
                finite = false;
            else
            {
                peak = Math.max (peak, Math.abs (x));
                sum += x * x;
            }
        }
    return { finite, peakDb: toDb (peak), rmsDb: toDb (Math.sqrt (sum / Math.max (1, 2 * left.length))) };
}

// The held chord's loudness: the RMS of its loudest 400 ms, so a pluck that
// dies away and a pad that swells in are compared where each is fully heard.
function loudestWindowDb ({ left, right })
{
    const length = Math.round (0.4 * rate), hop = Math.round (0.05 * rate);
    let loudest = 0;
    for (let start = 0; start + length <= left.length; start += hop)
    {
        let sum = 0;
        for (let i = start; i < start + length; ++i)
            sum += left[i] * left[i] + right[i] * right[i];
        loudest = Math.max (loudest, sum / (2 * length));
    }
    return toDb (Math.sqrt (loudest));
}

//==============================================================================
// Spectrogram: 1024-point frames every 512 samples of the mid signal, a
// logarithmic frequency axis from 30 Hz to 16 kHz, 90 dB of range.
function fft (re, im)
{
    const n = re.length;
    for (let i = 1, j = 0; i < n; ++i)
    {
        let bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
        {
            [re[i], re[j]] = [re[j], re[i]];
            [im[i], im[j]] = [im[j], im[i]];
        }
    }
    for (let len = 2; len <= n; len <<= 1)
    {
        const angle = -2 * Math.PI / len;
        for (let i = 0; i < n; i += len)
            for (let k = 0; k < len / 2; ++k)
            {
                const wr = Math.cos (angle * k), wi = Math.sin (angle * k);
                const a = i + k, b = a + len / 2;
                const xr = re[b] * wr - im[b] * wi, xi = re[b] * wi + im[b] * wr;
                re[b] = re[a] - xr; im[b] = im[a] - xi;
                re[a] += xr; im[a] += xi;
            }
    }
}

function spectrogram ({ left, right }, height)
{
    const size = 1024, hop = 512;
    const columns = Math.max (1, Math.floor ((left.length - size) / hop));
    const pixels = new Float32Array (columns * height);
    const window = Float32Array.from ({ length: size }, (_, i) => 0.5 - 0.5 * Math.cos (2 * Math.PI * i / size));
    for (let c = 0; c < columns; ++c)
    {
        const re = new Float64Array (size), im = new Float64Array (size);
        for (let i = 0; i < size; ++i)
            re[i] = 0.5 * (left[c * hop + i] + right[c * hop + i]) * window[i];
        fft (re, im);
        for (let y = 0; y < height; ++y)
        {
            const hz = 30 * Math.pow (16000 / 30, y / (height - 1));
            const bin = Math.min (size / 2 - 1, Math.round (hz * size / rate));
            const magnitude = Math.hypot (re[bin], im[bin]) / (size / 4);
            pixels[c * height + y] = Math.min (1, Math.max (0, (toDb (magnitude) + 90) / 90));
        }
    }
    return { columns, pixels };
}

// Two spectrograms one above the other, as a 24-bit BMP (rows bottom up,
// low frequencies at the bottom of each band).
function writeSpectrogramPicture (file, renders)
{
    const bandHeight = 200, gap = 4;
    const bands = renders.map ((r) => spectrogram (r, bandHeight));
    const width = Math.max (...bands.map ((b) => b.columns));
    const height = bands.length * bandHeight + (bands.length - 1) * gap;
    const rowBytes = (width * 3 + 3) & ~3;
    const out = Buffer.alloc (54 + rowBytes * height);
    out.write ('BM', 0, 'ascii');
    out.writeUInt32LE (out.length, 2);
    out.writeUInt32LE (54, 10);
    out.writeUInt32LE (40, 14);
    out.writeInt32LE (width, 18);
    out.writeInt32LE (height, 22);
    out.writeUInt16LE (1, 26);
    out.writeUInt16LE (24, 28);
    out.writeUInt32LE (rowBytes * height, 34);

    const colour = (v) => [Math.round (255 * Math.min (1, v * 3)), Math.round (255 * Math.min (1, Math.max (0, v * 3 - 1))),
                           Math.round (255 * Math.max (0, v * 3 - 2) + 60 * (1 - v))];
    bands.reverse().forEach ((band, index) =>
    {
        const base = index * (bandHeight + gap);
        for (let y = 0; y < bandHeight; ++y)
            for (let x = 0; x < band.columns; ++x)
            {
                const [r, g, b] = colour (band.pixels[x * bandHeight + y]);
                const at = 54 + (base + y) * rowBytes + x * 3;
                out[at] = b; out[at + 1] = g; out[at + 2] = r;
            }
    });
    fs.writeFileSync (file, out);
}

//==============================================================================
// The bank's files are plain JSON; the plug-in's own reader is tested on
// them elsewhere.
function readPreset (file)
{
    const text = fs.readFileSync (file, 'utf8');
    return JSON.parse (text);
}

async function render (preset, phrase, tail, file)
{
    await run (host, [bundle, 'render', '--out', file, '--rate', String (rate), '--bits', '32', '--phrase', phrase,
                      '--tail', String (tail), ...setArguments (preset)],
               { maxBuffer: 1 << 24, env: { ...process.env, TMPDIR: outFolder } });
    return readWav (file);
}

const files = fs.readdirSync (presetFolder).filter ((f) => f.endsWith ('.krmpreset')).sort();
const results = [];
const work = fs.mkdtempSync (path.join (os.tmpdir(), 'vantorel-sweep-'));

async function sweepOne (file)
{
    const preset = readPreset (path.join (presetFolder, file));
    const stem = file.replace (/\.krmpreset$/, '');
    const held = await render (preset, 'held', 3, path.join (work, stem + '-held.wav'));
    const phrase = await render (preset, 'default', 2, path.join (work, stem + '-phrase.wav'));
    writeSpectrogramPicture (path.join (outFolder, stem.replace (/ /g, '_') + '.bmp'), [held, phrase]);

    const heldWhole = measure (held);
    const phraseLevel = measure (phrase);
    results.push ({ file, name: preset.name, heldRms: loudestWindowDb (held), phraseRms: phraseLevel.rmsDb,
                    peak: Math.max (heldWhole.peakDb, phraseLevel.peakDb),
                    finite: heldWhole.finite && phraseLevel.finite });
}

const queue = [...files];
const workers = Array.from ({ length: Math.min (3, os.cpus().length) }, async () =>
{
    while (queue.length > 0)
        await sweepOne (queue.shift());
});
await Promise.all (workers);
fs.rmSync (work, { recursive: true, force: true });

//==============================================================================
results.sort ((a, b) => a.file.localeCompare (b.file));
const sorted = results.map ((r) => r.heldRms).sort ((a, b) => a - b);
const median = sorted[Math.floor (sorted.length / 2)];

const failures = [];
const lines = [`median held-chord loudness ${median.toFixed (1)} dBFS; window ±${loudnessWindowDb} dB; peak limit ${peakLimitDb} dBFS`];
for (const r of results)
{
    const problems = [];
    if (! r.finite)
        problems.push ('non-finite samples');
    if (r.heldRms < silenceDb || r.phraseRms < silenceDb)
        problems.push ('silent');
    if (r.peak > peakLimitDb)
        problems.push (`peak ${r.peak.toFixed (1)} dBFS`);
    if (Math.abs (r.heldRms - median) > loudnessWindowDb)
        problems.push (`held RMS ${(r.heldRms - median).toFixed (1)} dB from the median`);
    lines.push (`${r.file.padEnd (30)} held ${r.heldRms.toFixed (1).padStart (6)}  phrase ${r.phraseRms.toFixed (1).padStart (6)}`
                + `  peak ${r.peak.toFixed (1).padStart (5)}${problems.length ? '  FAIL: ' + problems.join (', ') : ''}`);
    if (problems.length)
        failures.push (r.file);
}

fs.writeFileSync (path.join (outFolder, 'levels.txt'), lines.join ('\n') + '\n');
console.log (lines.join ('\n'));
if (files.length === 0 || failures.length > 0)
{
    console.log (`FAIL: ${failures.length} of ${files.length} presets`);
    process.exit (1);
}
console.log (`${files.length} presets pass; pictures in ${outFolder}`);
