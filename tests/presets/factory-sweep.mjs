// Every factory preset through the built bundle in the headless host, at
// 48 kHz: a held eight-note chord, the short built-in phrase and a held C2.
// Fails when a render holds a non-finite sample, is silent, peaks above
// -1 dBFS, or when the held chord's loudness (its loudest 400 ms, weighted as
// the ear hears) strays more than 6 dB from the bank's median; when a preset
// keeps more than a fifth of its C2's energy below 20 Hz, or its strongest
// line there, where speakers and ears give nothing back; when any render's
// content below 10 Hz (an offset that follows the notes) peaks above 15 % of
// the render's peak; when the first echo of a short note misses the note
// value the bank declares for the preset's echoes by more than 15 %; when a
// preset tagged metallic keeps less than 8 % of a held C4's energy off the
// harmonic series; when a preset the bank declares as fading is not 20 dB
// under its loudest at the end of the held chord, one declared with a pitch
// drop does not start that many octaves above its note and come down to it
// within a quarter of a second (or before it fades), or one declared still
// moves the timbre of a held note by more than a twentieth of an octave; and
// when two presets sound so alike that one of them adds nothing to the bank.
// Writes a spectrogram of the renders per preset, and a table of levels,
// into the output folder for listening and looking.
//
//   node factory-sweep.mjs <vantorel-host> <bundle> <preset folder> <parameters.tsv> <output folder>

import { execFile } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import { bank } from '../../tools/presets/bank.mjs';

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
const below20Limit = 0.2;
// The first repeat may lie this far, as a share of the declared note value,
// from it: wow and flutter move the tape a little, and a division played by
// another head lies twice or three times as far.
const echoTimingTolerance = 0.15;
const below10Limit = 0.15;
// Metal rings with partials between the harmonics: a ring modulator or cross
// modulation at a harmonic ratio only recolours the series.
const metallicOffSeriesLimit = 0.08;
// By the distance below, the pairs that listening found to be near-twins
// measured 1.5 to 4.1 dB apart, while a preset's nearest neighbour in a bank
// of distinct sounds typically lies about 6 dB away.
const twinDistanceDb = 4.5;
// A held note that fades is this far under its loudest after three seconds.
const fadeDb = 20;
// A pitch drop "in a blink" is over within this time (or by the time the
// note has faded 30 dB), and it counts when it starts and ends within a whole
// tone of the declared size.
const blinkSeconds = 0.25;
const pitchDropToleranceSemitones = 2;
// The spectral centroid of a still preset's held note swings by at most this
// much; in the median the bank's sustained presets swing by 0.23 octave and
// its pads by 0.1 to 0.7 octave, mostly as detuned oscillators beat and the
// chorus sweeps.
const stillSwingOctaves = 0.05;
const rate = 48000;

fs.mkdirSync (outFolder, { recursive: true });

// The note value, in beats, that each echo preset's notes promise for its
// repeats; the bank's source declares it beside the preset.
const echoBeats = new Map (bank.filter ((p) => p.echoBeats !== undefined).map ((p) => [p.name, p.echoBeats]));
// What else it declares for the sweep to measure: fades, pitchDropOctaves,
// still.
const declared = new Map (bank.map ((p) => [p.name, p]));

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

function setArguments (values)
{
    const args = [];
    for (const [p, value] of Object.entries (values))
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

// Sections of a filter as [b0, b1, b2, a1, a2], run in series in double
// precision (transposed direct form II).
function filterInSeries (sections, x)
{
    const y = Float64Array.from (x);
    for (const [b0, b1, b2, a1, a2] of sections)
    {
        let z1 = 0, z2 = 0;
        for (let i = 0; i < y.length; ++i)
        {
            const input = y[i], output = b0 * input + z1;
            z1 = b1 * input - a1 * output + z2;
            z2 = b2 * input - a2 * output;
            y[i] = output;
        }
    }
    return y;
}

// The loudness weighting of broadcast meters at 48 kHz (a high shelf and a
// high-pass near 38 Hz), so that content nobody hears does not count as
// loudness.
const loudnessWeighting = [[1.53512485958697, -2.69169618940638, 1.19839281085285, -1.69065929318241, 0.73248077421585],
                           [1, -2, 1, -1.99004745483398, 0.99007225036621]];

// The held chord's loudness: the weighted RMS of its loudest 400 ms, so a
// pluck that dies away and a pad that swells in are compared where each is
// fully heard.
function loudestWindowDb (render)
{
    const left = filterInSeries (loudnessWeighting, render.left);
    const right = filterInSeries (loudnessWeighting, render.right);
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
// The twiddle factors of each transform size, worked out once: the sweep
// runs thousands of transforms of a few sizes.
const twiddles = new Map();

function fft (re, im)
{
    const n = re.length;
    if (! twiddles.has (n))
        twiddles.set (n, { cos: Float64Array.from ({ length: n / 2 }, (_, k) => Math.cos (-2 * Math.PI * k / n)),
                           sin: Float64Array.from ({ length: n / 2 }, (_, k) => Math.sin (-2 * Math.PI * k / n)) });
    const { cos, sin } = twiddles.get (n);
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
        const half = len / 2, stride = n / len;
        for (let i = 0; i < n; i += len)
            for (let k = 0; k < half; ++k)
            {
                const wr = cos[k * stride], wi = sin[k * stride];
                const a = i + k, b = a + half;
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
// Low-frequency content and likeness.

// An eighth-order Butterworth low-pass at 10 Hz (bilinear transform, four
// second-order sections): it passes an offset and its slow movements and
// leaves a 20 Hz tone at 0.4 %.
function butterworthLowPass (order, cornerHz)
{
    const k = Math.tan (Math.PI * cornerHz / rate), sections = [];
    for (let i = 0; i < order / 2; ++i)
    {
        const q = 1 / (2 * Math.cos (Math.PI * (2 * i + 1) / (2 * order)));
        const norm = 1 / (1 + k / q + k * k);
        sections.push ([k * k * norm, 2 * k * k * norm, k * k * norm, 2 * (k * k - 1) * norm, (1 - k / q + k * k) * norm]);
    }
    return sections;
}
const below10Filter = butterworthLowPass (8, 10);

// The peak of the content below 10 Hz as a share of the render's peak.
function below10Share ({ left, right })
{
    let peak = 0, low = 0;
    for (const channel of [left, right])
    {
        const filtered = filterInSeries (below10Filter, channel);
        for (let i = 0; i < channel.length; ++i)
        {
            peak = Math.max (peak, Math.abs (channel[i]));
            low = Math.max (low, Math.abs (filtered[i]));
        }
    }
    return low / Math.max (peak, 1e-12);
}

// Power spectrum of both channels, averaged over half-overlapping Hann
// frames of the given size.
function powerSpectrum ({ left, right }, size)
{
    const power = new Float64Array (size / 2 + 1);
    const window = Float64Array.from ({ length: size }, (_, i) => 0.5 - 0.5 * Math.cos (2 * Math.PI * i / size));
    for (let start = 0; start + size <= left.length; start += size / 2)
        for (const channel of [left, right])
        {
            const re = new Float64Array (size), im = new Float64Array (size);
            for (let i = 0; i < size; ++i)
                re[i] = channel[start + i] * window[i];
            fft (re, im);
            for (let k = 0; k <= size / 2; ++k)
                power[k] += re[k] * re[k] + im[k] * im[k];
        }
    return power;
}

// The share of a render's energy below 20 Hz, offset included, and the
// frequency of its strongest line; frames of 32768 samples resolve 1.5 Hz, so
// a 33 Hz tone stays out of it.
function below20 (render)
{
    const size = 32768, power = powerSpectrum (render, size);
    let below = 0, total = 0, strongest = 0;
    power.forEach ((p, k) =>
    {
        total += p;
        if (k * rate / size < 20)
            below += p;
        if (p > power[strongest])
            strongest = k;
    });
    return { share: below / Math.max (total, 1e-30), strongestHz: strongest * rate / size };
}

// The time from a note's onset to its first repeat: the render without the
// echo and the render of the tape's hiss alone (no note) are taken from the
// render with both, so what is left is the note's echo alone (a slow pad's
// short note repeats barely 20 dB over the hiss), and each onset is where its
// level first reaches a quarter of its loudest (in 1 ms steps), so the note's
// own attack counts the same in both. The renders start a little before the
// note: whatever is left there, an onset must clear twice over and the
// echo's loudest by 12 dB (null when it does not: no repeat is heard).
function firstRepeatSeconds (withEcho, withoutEcho, hiss, leadIn)
{
    const step = Math.round (0.001 * rate);
    const envelope = (sample) =>
    {
        const levels = [];
        for (let start = 0; start + step <= withEcho.left.length; start += step)
        {
            let peak = 0;
            for (let i = start; i < start + step; ++i)
                for (const channel of ['left', 'right'])
                    peak = Math.max (peak, Math.abs (sample (withEcho[channel], withoutEcho[channel], hiss[channel], i)));
            levels.push (peak);
        }
        return levels;
    };
    const onset = (levels) =>
    {
        const steps = Math.round (leadIn * rate / step);
        const floor = Math.max (0, ...levels.slice (0, steps)), loudest = Math.max (...levels);
        if (loudest < 4 * floor)
            return null;
        const threshold = Math.max (0.25 * loudest, 2 * floor);
        return (steps + levels.slice (steps).findIndex ((level) => level >= threshold)) * step / rate;
    };
    const repeat = onset (envelope ((wet, dry, noise, i) => wet[i] - dry[i] - noise[i]));
    const note = onset (envelope ((wet, dry, noise, i) => dry[i]));
    return repeat === null || note === null ? null : repeat - note;
}

// The share of a render's energy above 30 Hz that lies off the harmonic
// series of the given fundamental: farther than 1 % (6 Hz at the least, a
// quarter of the fundamental at the most) from every multiple of it.
function offSeriesShare (render, fundamental)
{
    const size = 32768, power = powerSpectrum (render, size);
    let off = 0, total = 0;
    power.forEach ((p, k) =>
    {
        const hz = k * rate / size;
        if (hz < 30)
            return;
        total += p;
        const harmonic = Math.max (1, Math.round (hz / fundamental));
        if (Math.abs (hz - harmonic * fundamental) > Math.min (0.25 * fundamental, Math.max (6, 0.01 * hz)))
            off += p;
    });
    return off / Math.max (total, 1e-30);
}

// The lowest pitch a preset's oscillators give a note: VCO 1 at its range
// ("16" one octave down, "2" two up), or the sub oscillator under it.
function fundamentalOf (values, note)
{
    const vco1 = 440 * Math.pow (2, (note - 69) / 12 + values['/Vantorel/VCO1/Range'] - 1);
    if (values['/Vantorel/Mixer/Sub'] <= 0)
        return vco1;
    return vco1 / (values['/Vantorel/Mixer/Sub_Type'] >= 0.5 ? 4 : 2);
}

// The pitch of both channels' sum in 256 samples from the given one, between
// the given bounds: the shortest period whose cumulative mean normalised
// difference dips under 0.15 (the deepest dip when none does), refined
// between its neighbours.
function pitchAt ({ left, right }, start, lowestHz, highestHz)
{
    const size = 256, shortest = Math.floor (rate / highestHz), longest = Math.ceil (rate / lowestHz);
    const x = (i) => left[start + i] + right[start + i];
    const normalised = new Float64Array (longest + 2);
    let sum = 0;
    for (let lag = 1; lag < normalised.length; ++lag)
    {
        let difference = 0;
        for (let i = 0; i < size; ++i)
            difference += (x (i) - x (i + lag)) ** 2;
        sum += difference;
        normalised[lag] = difference * lag / Math.max (sum, 1e-30);
    }
    let best = shortest;
    for (let lag = shortest; lag <= longest; ++lag)
        if (normalised[lag] < normalised[best])
            best = lag;
    for (let lag = shortest; lag <= longest; ++lag)
        if (normalised[lag] < 0.15)
        {
            for (best = lag; best < longest && normalised[best + 1] < normalised[best];)
                ++best;
            break;
        }
    const [a, b, c] = [normalised[best - 1], normalised[best], normalised[best + 1]];
    const curvature = a - 2 * b + c;
    return rate / (best + (curvature > 0 ? (a - c) / (2 * curvature) : 0));
}

// How far above the resting pitch (in semitones) a note starts, the highest
// of its first 20 ms, and where it ends: a blink after its onset, or where it
// has faded 30 dB under its loudest if that comes first, since a short note
// may be over by then.
function pitchDrop (render, onsetSeconds, restHz, octaves)
{
    const onset = Math.round (onsetSeconds * rate), step = Math.round (0.005 * rate);
    const semitonesAt = (seconds) => 12 * Math.log2 (pitchAt (render, onset + Math.round (seconds * rate), restHz / 2,
                                                              restHz * Math.pow (2, octaves + 1)) / restHz);
    const powers = [];
    for (let from = onset; from < onset + blinkSeconds * rate; from += step)
    {
        let sum = 0;
        for (let i = from; i < from + step; ++i)
            sum += (render.left[i] + render.right[i]) ** 2;
        powers.push (sum);
    }
    const loudest = powers.indexOf (Math.max (...powers));
    const faded = powers.findIndex ((power, i) => i > loudest && power < 1e-3 * powers[loudest]);
    const endSeconds = faded < 0 ? blinkSeconds : faded * step / rate;
    const start = Math.max (...Array.from ({ length: 10 }, (_, i) => semitonesAt (0.002 * i)));
    return { start, end: semitonesAt (endSeconds), endSeconds };
}

// How much a held note's timbre moves: the spectral centroid (of magnitudes,
// above 30 Hz) in octaves, over 4096-sample frames every 20 ms from the given
// time on, less its straight-line trend (an envelope still settling), given
// as the swing of a sine of the same RMS value.
function centroidSwing ({ left, right }, fromSeconds)
{
    const size = 4096, hop = Math.round (0.02 * rate), centroids = [];
    for (let start = Math.round (fromSeconds * rate); start + size <= left.length; start += hop)
    {
        const power = powerSpectrum ({ left: left.subarray (start, start + size), right: right.subarray (start, start + size) }, size);
        let weighted = 0, total = 0;
        for (let k = Math.ceil (30 * size / rate); k < power.length; ++k)
        {
            weighted += k * Math.sqrt (power[k]);
            total += Math.sqrt (power[k]);
        }
        centroids.push (Math.log2 (Math.max (weighted, 1e-30) / Math.max (total, 1e-30)));
    }
    const n = centroids.length, middle = (n - 1) / 2, mean = centroids.reduce ((a, b) => a + b, 0) / n;
    let slope = 0, spread = 0;
    centroids.forEach ((c, i) =>
    {
        slope += (i - middle) * (c - mean);
        spread += (i - middle) ** 2;
    });
    slope /= spread;
    const residual = centroids.reduce ((sum, c, i) => sum + (c - mean - slope * (i - middle)) ** 2, 0) / n;
    return 2 * Math.SQRT2 * Math.sqrt (residual);
}

// What a listener compares first: the spectral balance, as third-octave
// levels from 25 Hz to 16 kHz relative to the whole, and the level over time
// in 100 ms steps relative to the loudest; both floored at -60 dB.
const bandCentres = Array.from ({ length: 28 }, (_, i) => 25 * Math.pow (2, i / 3));

function soundShape (render)
{
    const size = 8192, power = powerSpectrum (render, size);
    const bands = bandCentres.map ((centre) =>
    {
        const low = centre * Math.pow (2, -1 / 6), high = centre * Math.pow (2, 1 / 6);
        let sum = 0;
        for (let k = Math.ceil (low * size / rate); k * rate / size < high; ++k)
            sum += power[k];
        return sum;
    });
    const total = bands.reduce ((a, b) => a + b, 0);

    const step = Math.round (0.1 * rate), levels = [];
    for (let start = 0; start + step <= render.left.length; start += step)
    {
        let sum = 0;
        for (let i = start; i < start + step; ++i)
            sum += render.left[i] * render.left[i] + render.right[i] * render.right[i];
        levels.push (10 * Math.log10 (Math.max (sum / (2 * step), 1e-14)));
    }
    const loudest = Math.max (...levels);
    return { bands: bands.map ((b) => Math.max (-60, 10 * Math.log10 (Math.max (b / total, 1e-30)))),
             levels: levels.map ((l) => Math.max (-60, l - loudest)) };
}

// The distance of two presets in dB: the RMS difference of their spectral
// balance and, with equal weight, of their level over time, over all renders.
function shapeDistance (a, b)
{
    let bandSum = 0, bandCount = 0, levelSum = 0, levelCount = 0;
    a.forEach ((shapeA, r) =>
    {
        const shapeB = b[r];
        shapeA.bands.forEach ((level, i) =>
        {
            bandSum += (level - shapeB.bands[i]) ** 2;
            ++bandCount;
        });
        for (let i = 0; i < Math.min (shapeA.levels.length, shapeB.levels.length); ++i)
        {
            levelSum += (shapeA.levels[i] - shapeB.levels[i]) ** 2;
            ++levelCount;
        }
    });
    return Math.sqrt ((bandSum / bandCount + levelSum / levelCount) / 2);
}

// One note as a one-track MIDI file at 120 BPM, 960 ticks a second: played
// after a rest, held, then released (no note at all for null, the file just
// as long); the warm-up notes, if any, sound together for the first 50 ms.
function writeNoteMidi (file, note, restSeconds, seconds, warmUpNotes = [])
{
    const variableLength = (n) =>
    {
        const bytes = [n & 0x7f];
        while ((n >>= 7) > 0)
            bytes.unshift ((n & 0x7f) | 0x80);
        return bytes;
    };
    const messages = [...warmUpNotes.map ((key) => [0, 0x90, key, 100]), ...warmUpNotes.map ((key) => [0.05, 0x80, key, 0]),
                      ...(note === null ? [] : [[restSeconds, 0x90, note, 100], [restSeconds + seconds, 0x80, note, 0]])];
    const events = [];
    let ticks = 0;
    for (const [at, ...message] of messages)
    {
        events.push (...variableLength (Math.round (at * 960) - ticks), ...message);
        ticks = Math.round (at * 960);
    }
    events.push (...variableLength (Math.round ((restSeconds + seconds) * 960) - ticks));
    const track = [0, 0xff, 0x51, 3, 0x07, 0xa1, 0x20, ...events, 0xff, 0x2f, 0];
    const length = Buffer.alloc (4);
    length.writeUInt32BE (track.length);
    fs.writeFileSync (file, Buffer.concat ([Buffer.from ('MThd'), Buffer.from ([0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xe0]),
                                            Buffer.from ('MTrk'), length, Buffer.from (track)]));
}

//==============================================================================
// The bank's files are plain JSON; the plug-in's own reader is tested on
// them elsewhere.
function readPreset (file)
{
    const text = fs.readFileSync (file, 'utf8');
    return JSON.parse (text);
}

async function render (values, source, tail, file)
{
    await run (host, [bundle, 'render', '--out', file, '--rate', String (rate), '--bits', '32', ...source,
                      '--tail', String (tail), ...setArguments (values)],
               { maxBuffer: 1 << 24, env: { ...process.env, TMPDIR: outFolder } });
    const wav = readWav (file);
    fs.rmSync (file);
    return wav;
}

const files = fs.readdirSync (presetFolder).filter ((f) => f.endsWith ('.krmpreset')).sort();
const results = [];
const work = fs.mkdtempSync (path.join (os.tmpdir(), 'vantorel-sweep-'));
const lowNoteFile = path.join (work, 'held-c2.mid');
writeNoteMidi (lowNoteFile, 36, 0, 2);
// A 30 ms C4 three seconds in, when the echo's repeat time has settled from
// where the tape starts.
const shortNoteFile = path.join (work, 'short-c4.mid');
const shortNoteStart = 3;
writeNoteMidi (shortNoteFile, 60, shortNoteStart, 0.03);
const noNoteFile = path.join (work, 'no-note.mid');
writeNoteMidi (noNoteFile, null, shortNoteStart, 0.03);
// A held C4, for the partials of the metallic presets; its first 1.2 s, while
// a pluck still sounds.
const middleNoteFile = path.join (work, 'held-c4.mid');
writeNoteMidi (middleNoteFile, 60, 0, 1.2);
// A C4 for the pitch drops, one second after the eight notes of the held
// chord sounded for 50 ms: a voice's smoothed controls move only while it
// plays, so its very first note would glide from zero to the preset's depth.
const dropNoteFile = path.join (work, 'drop-c4.mid');
const dropNoteStart = 1;
writeNoteMidi (dropNoteFile, 60, dropNoteStart, 0.5, [48, 52, 55, 59, 60, 64, 67, 71]);
// A C4 held six seconds for the still presets; its last three, once a pad's
// envelopes have settled.
const longNoteFile = path.join (work, 'long-c4.mid');
const longNoteSettled = 3;
writeNoteMidi (longNoteFile, 60, 0, 6);

async function sweepOne (file)
{
    const preset = readPreset (path.join (presetFolder, file));
    const stem = file.replace (/\.krmpreset$/, '');
    const held = await render (preset.values, ['--phrase', 'held'], 3, path.join (work, stem + '-held.wav'));
    const phrase = await render (preset.values, ['--phrase', 'default'], 2, path.join (work, stem + '-phrase.wav'));
    const lowNote = await render (preset.values, ['--midi', lowNoteFile], 1.5, path.join (work, stem + '-c2.wav'));
    const renders = [held, phrase, lowNote];
    writeSpectrogramPicture (path.join (outFolder, stem.replace (/ /g, '_') + '.bmp'), renders);

    let offSeries = null;
    if (preset.tags.split (',').map ((t) => t.trim()).includes ('metallic'))
        offSeries = offSeriesShare (await render (preset.values, ['--midi', middleNoteFile], 0, path.join (work, stem + '-c4.wav')),
                                    fundamentalOf (preset.values, 60));

    // The echo's timing, where the bank declares a note value for it: the
    // short note with the preset as stored and with its echo silenced, and
    // the preset as stored without the note.
    let echo = null;
    if (echoBeats.has (preset.name))
    {
        const expected = echoBeats.get (preset.name) * 60 / preset.values['/Vantorel/Master/BPM'];
        // Long enough for a repeat from the third head, so a wrong head shows.
        const tail = 3.2 * expected + 0.5;
        const withEcho = await render (preset.values, ['--midi', shortNoteFile], tail, path.join (work, stem + '-echo.wav'));
        const withoutEcho = await render ({ ...preset.values, '/Vantorel/Nebula/Echo_Vol': 0 }, ['--midi', shortNoteFile],
                                          tail, path.join (work, stem + '-dry.wav'));
        const hiss = await render (preset.values, ['--midi', noNoteFile], tail, path.join (work, stem + '-hiss.wav'));
        const leadIn = 0.1, from = Math.round ((shortNoteStart - leadIn) * rate);
        const after = (r) => ({ left: r.left.subarray (from), right: r.right.subarray (from) });
        echo = { expected, measured: firstRepeatSeconds (after (withEcho), after (withoutEcho), after (hiss), leadIn) };
    }

    // A declared pitch drop, with the echo and the sub oscillator off so
    // that the pitch heard is VCO 1's.
    let drop = null;
    const { fades = false, pitchDropOctaves, still = false } = declared.get (preset.name) ?? {};
    if (pitchDropOctaves !== undefined)
    {
        const values = { ...preset.values, '/Vantorel/Nebula/On': 0, '/Vantorel/Mixer/Sub': 0 };
        const note = await render (values, ['--midi', dropNoteFile], 0, path.join (work, stem + '-drop.wav'));
        drop = { octaves: pitchDropOctaves, ...pitchDrop (note, dropNoteStart, fundamentalOf (values, 60), pitchDropOctaves) };
    }

    let swing = null;
    if (still)
        swing = centroidSwing (await render (preset.values, ['--midi', longNoteFile], 0, path.join (work, stem + '-long.wav')),
                               longNoteSettled);

    const levels = renders.map (measure), shape = renders.map (soundShape);
    results.push ({ file, name: preset.name, heldLoudness: loudestWindowDb (held), phraseRms: levels[1].rmsDb,
                    quietestRms: Math.min (...levels.map ((l) => l.rmsDb)), peak: Math.max (...levels.map ((l) => l.peakDb)),
                    finite: levels.every ((l) => l.finite), below10: Math.max (...renders.map (below10Share)),
                    below20: below20 (lowNote), echo, offSeries, fades, heldEnd: shape[0].levels.at (-1), drop, swing, shape });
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
const sorted = results.map ((r) => r.heldLoudness).sort ((a, b) => a - b);
const median = sorted[Math.floor (sorted.length / 2)];

const pairs = [];
results.forEach ((a, i) =>
{
    for (const b of results.slice (i + 1))
    {
        const distance = shapeDistance (a.shape, b.shape);
        pairs.push ({ distance, names: `${a.name} ~ ${b.name}` });
        for (const [r, other] of [[a, b], [b, a]])
            if (r.nearest === undefined || distance < r.nearest.distance)
                r.nearest = { distance, name: other.name };
    }
});
pairs.sort ((x, y) => x.distance - y.distance);
const nearestDistances = results.map ((r) => r.nearest.distance).sort ((x, y) => x - y);

const percent = (share) => (100 * share).toFixed (1).padStart (5);
const failures = [];
const lines = [`median held-chord loudness ${median.toFixed (1)} dB; window ±${loudnessWindowDb} dB; peak limit ${peakLimitDb} dBFS; `
               + `C2 below 20 Hz at most ${percent (below20Limit).trim()} % and its strongest line above; `
               + `below 10 Hz at most ${percent (below10Limit).trim()} % of the peak; metallic C4 at least `
               + `${percent (metallicOffSeriesLimit).trim()} % off the harmonic series; first echo within `
               + `${percent (echoTimingTolerance).trim()} % of the declared note value; a fading held chord ${fadeDb} dB down `
               + `after 3 s; a pitch drop within ${pitchDropToleranceSemitones} semitones of its size and over after ${blinkSeconds} s; `
               + `a still note's centroid swinging at most ${stillSwingOctaves} octave; nearest preset at least ${twinDistanceDb} dB away`];
const dropMiss = (drop) => Math.max (12 * drop.octaves - drop.start, drop.end);
const echoError = (echo) => (echo.measured === null ? Infinity : Math.abs (echo.measured - echo.expected) / echo.expected);
const seconds = (s) => (s === null ? 'none' : s.toFixed (3));
for (const r of results)
{
    const problems = [];
    if (! r.finite)
        problems.push ('non-finite samples');
    if (r.quietestRms < silenceDb)
        problems.push ('silent');
    if (r.peak > peakLimitDb)
        problems.push (`peak ${r.peak.toFixed (1)} dBFS`);
    if (Math.abs (r.heldLoudness - median) > loudnessWindowDb)
        problems.push (`held loudness ${(r.heldLoudness - median).toFixed (1)} dB from the median`);
    if (r.below20.share > below20Limit)
        problems.push (`${percent (r.below20.share).trim()} % of the C2 below 20 Hz`);
    if (r.below20.strongestHz < 20)
        problems.push (`the C2's strongest line at ${r.below20.strongestHz.toFixed (1)} Hz`);
    if (r.below10 > below10Limit)
        problems.push (`${percent (r.below10).trim()} % of the peak below 10 Hz`);
    if (r.offSeries !== null && r.offSeries < metallicOffSeriesLimit)
        problems.push (`metallic, but ${percent (r.offSeries).trim()} % of its C4 off the harmonic series`);
    if (r.echo !== null && echoError (r.echo) > echoTimingTolerance)
        problems.push (r.echo.measured === null ? 'no echo above the tape hiss'
                                                : `first echo after ${seconds (r.echo.measured)} s instead of ${seconds (r.echo.expected)} s`);
    if (r.fades && r.heldEnd > -fadeDb)
        problems.push (`fades, but the held chord is only ${(-r.heldEnd).toFixed (1)} dB under its loudest after 3 s`);
    if (r.drop !== null && dropMiss (r.drop) > pitchDropToleranceSemitones)
        problems.push (`a drop of ${r.drop.octaves} octaves, but ${r.drop.start.toFixed (1)} semitones above the note at the start `
                       + `and ${r.drop.end.toFixed (1)} after ${r.drop.endSeconds.toFixed (3)} s`);
    if (r.swing !== null && r.swing > stillSwingOctaves)
        problems.push (`still, but the timbre of a held note swings ${r.swing.toFixed (2)} octave`);
    if (r.nearest.distance < twinDistanceDb)
        problems.push (`sounds like ${r.nearest.name}`);
    lines.push (`${r.file.padEnd (30)} held ${r.heldLoudness.toFixed (1).padStart (6)}  phrase ${r.phraseRms.toFixed (1).padStart (6)}`
                + `  peak ${r.peak.toFixed (1).padStart (5)}  <20Hz ${percent (r.below20.share)}`
                + ` (${r.below20.strongestHz.toFixed (0).padStart (4)} Hz)  <10Hz ${percent (r.below10)}`
                + `  off-series ${r.offSeries === null ? '    -' : percent (r.offSeries)}`
                + `  echo ${r.echo === null ? '     -      ' : `${seconds (r.echo.measured).padStart (5)}/${seconds (r.echo.expected)}`}`
                + `  end ${r.heldEnd.toFixed (0).padStart (3)}  drop ${r.drop === null ? '     -     ' : `${r.drop.start.toFixed (1).padStart (5)}/${r.drop.end.toFixed (1).padStart (5)}`}`
                + `  swing ${r.swing === null ? '    -' : r.swing.toFixed (3)}`
                + `  nearest ${r.nearest.distance.toFixed (1).padStart (4)} ${r.nearest.name}`
                + `${problems.length ? '  FAIL: ' + problems.join (', ') : ''}`);
    if (problems.length)
        failures.push (r.file);
}

lines.push (`median distance to the nearest preset ${nearestDistances[Math.floor (nearestDistances.length / 2)].toFixed (1)} dB; `
            + `closest pairs: ${pairs.slice (0, 5).map ((p) => `${p.names} ${p.distance.toFixed (1)}`).join (', ')}`);

// The preset nearest to each bound, for whoever tunes the bank next.
const closest = (label, rows, value, text) =>
{
    if (rows.length === 0)
        return;
    const row = rows.reduce ((a, b) => (value (b) > value (a) ? b : a));
    lines.push (`closest to the ${label}: ${row.name} (${text (row)})`);
};
closest ('peak limit', results, (r) => r.peak, (r) => `${r.peak.toFixed (1)} dBFS`);
closest ('loudness window', results, (r) => Math.abs (r.heldLoudness - median),
         (r) => `${(r.heldLoudness - median).toFixed (1)} dB from the median`);
closest ('silence floor', results, (r) => -r.quietestRms, (r) => `quietest render ${r.quietestRms.toFixed (1)} dB`);
closest ('C2 share below 20 Hz', results, (r) => r.below20.share, (r) => `${percent (r.below20.share).trim()} %`);
closest ('C2 strongest line above 20 Hz', results, (r) => -r.below20.strongestHz,
         (r) => `${r.below20.strongestHz.toFixed (1)} Hz`);
closest ('bound below 10 Hz', results, (r) => r.below10, (r) => `${percent (r.below10).trim()} % of the peak`);
closest ('echo timing', results.filter ((r) => r.echo !== null), (r) => echoError (r.echo),
         (r) => `${seconds (r.echo.measured)} s for ${seconds (r.echo.expected)} s, ${percent (echoError (r.echo)).trim()} % off`);
closest ('metallic share off the series', results.filter ((r) => r.offSeries !== null), (r) => -r.offSeries,
         (r) => `${percent (r.offSeries).trim()} %`);
closest ('fade', results.filter ((r) => r.fades), (r) => r.heldEnd, (r) => `${(-r.heldEnd).toFixed (1)} dB down after 3 s`);
closest ('pitch drop', results.filter ((r) => r.drop !== null), (r) => dropMiss (r.drop),
         (r) => `from ${r.drop.start.toFixed (1)} to ${r.drop.end.toFixed (1)} semitones above its note`);
closest ('still swing', results.filter ((r) => r.swing !== null), (r) => r.swing, (r) => `${r.swing.toFixed (3)} octave`);
closest ('twin distance', results, (r) => -r.nearest.distance, (r) => `${r.nearest.distance.toFixed (1)} dB from ${r.nearest.name}`);
fs.writeFileSync (path.join (outFolder, 'levels.txt'), lines.join ('\n') + '\n');
console.log (lines.join ('\n'));
if (files.length === 0 || failures.length > 0)
{
    console.log (`FAIL: ${failures.length} of ${files.length} presets`);
    process.exit (1);
}
console.log (`${files.length} presets pass; pictures in ${outFolder}`);
