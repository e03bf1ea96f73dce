// Writes the factory bank, resources/presets/NN <Name>.krmpreset, from the
// Init values and the per-category and per-preset settings in bank.mjs.
// The stored files are the data the plug-in embeds; this script only makes
// them consistent and refuses values the parameters cannot hold.
//
//   node tools/presets/make-factory-bank.mjs            write the files
//   node tools/presets/make-factory-bank.mjs --check    compare, write nothing
//
// The parameter list (paths, defaults, ranges, steps) is the one the hosted
// test checks against the built plug-in: tests/data/parameters.tsv.

import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { bank, initPreset, masterVolume, tagVocabulary } from './bank.mjs';

const root = path.resolve (path.dirname (fileURLToPath (import.meta.url)), '../..');
const presetFolder = path.join (root, 'resources/presets');
const checkOnly = process.argv.includes ('--check');

//==============================================================================
function readParameters()
{
    const text = fs.readFileSync (path.join (root, 'tests/data/parameters.tsv'), 'utf8');
    const params = [];
    for (const line of text.split ('\n'))
    {
        if (line.startsWith ('#') || line.trim() === '')
            continue;
        const [p, kind, def, min, max, interval] = line.split ('\t');
        params.push ({ path: p, kind, def: Number (def), min: Number (min), max: Number (max),
                       stepped: kind === 'bool' || Number (interval) >= 1 });
    }
    return params;
}

const params = readParameters();
const byPath = new Map (params.map ((p) => [p.path, p]));

// Short names in bank.mjs ("VCF/Cutoff") stand for full paths.
const fullPath = (key) => key.startsWith ('/Vantorel/') ? key : '/Vantorel/' + key;

const failures = [];
const fail = (where, what) => failures.push (`${where}: ${what}`);

// Values as the reader and a person read them: shortest round-trip text,
// never exponent notation for the small magnitudes a control holds.
function formatNumber (value)
{
    const text = String (value);
    if (/e/i.test (text))
        return value.toFixed (12).replace (/0+$/, '').replace (/\.$/, '');
    return text;
}

// The reader takes string bytes as they are and knows only the \n, \t and
// quotation mark escapes: control characters other than those are refused.
function quote (where, text)
{
    if (/[\u0000-\u0008\u000b-\u001f\u007f]/.test (text))
        fail (where, 'control character in text');
    return '"' + text.replace (/\\/g, '\\\\').replace (/"/g, '\\"').replace (/\n/g, '\\n').replace (/\t/g, '\\t') + '"';
}

//==============================================================================
function buildValues (preset)
{
    const values = new Map (params.map ((p) => [p.path, p.def]));
    const level = preset === initPreset ? {} : { 'Master/Volume': masterVolume[preset.name] };
    if (preset !== initPreset && masterVolume[preset.name] === undefined)
        fail (preset.name, 'no master volume');
    for (const layer of [initPreset.values, ...(preset.layers ?? []), preset.values ?? {}, level])
        for (const [key, value] of Object.entries (layer))
        {
            const p = fullPath (key);
            if (! byPath.has (p))
                fail (preset.name, `unknown parameter ${key}`);
            values.set (p, value);
        }
    return values;
}

// Performance controls belong to the player and the tempo to the host; the
// filter model has one option.
const fixedValues = { '/Vantorel/Perform/Bend': 0, '/Vantorel/Perform/Mod': 0, '/Vantorel/Master/BPM': 120,
                      '/Vantorel/Settings/Filter_Model': 0 };

// At an echo intensity of 0.5 the tape's feedback gain reaches 1 and the echo
// runs away on its own: every preset stays below.
const runawayEchoIntensity = 0.5;

function checkValues (name, values)
{
    if (values.get ('/Vantorel/Nebula/Intensity') >= runawayEchoIntensity)
        fail (name, `echo intensity from ${runawayEchoIntensity} runs away`);

    for (const [p, value] of Object.entries (fixedValues))
        if (values.get (p) !== value)
            fail (name, `${p} must be ${value}`);

    for (const p of params)
    {
        const value = values.get (p.path);
        if (typeof value !== 'number' || ! Number.isFinite (value))
            fail (name, `${p.path} is not a number`);
        else if (value < p.min || value > p.max)
            fail (name, `${p.path} = ${value} outside ${p.min}..${p.max}`);
        else if (p.stepped && ! Number.isInteger (value))
            fail (name, `${p.path} = ${value} is not a whole option`);
    }
}

// The text of one preset file: one-space indentation, bare line feeds, the
// values in host parameter order.
function presetText (preset, values)
{
    const lines = [
        '{',
        ' "format": 1,',
        ' "plugin": "Vantorel",',
        ' "pluginVersion": "1.0.0",',
        ` "name": ${quote (preset.name, preset.name)},`,
        ` "author": ${quote (preset.name, preset.author ?? 'Korrimath')},`,
        ` "tags": ${quote (preset.name, preset.tags)},`,
        ` "notes": ${quote (preset.name, preset.notes)},`,
        ' "values": {',
    ];
    params.forEach ((p, i) =>
        lines.push (`  ${quote (preset.name, p.path)}: ${formatNumber (values.get (p.path))}${i + 1 < params.length ? ',' : ''}`));
    lines.push (' }', '}', '');
    return lines.join ('\n');
}

//==============================================================================
const presets = [initPreset, ...bank];
const names = new Set();
const expectedFiles = new Map();
const allValues = [];

presets.forEach ((preset, index) =>
{
    const number = String (index).padStart (2, '0');
    const where = `${number} ${preset.name}`;

    if (! /^[\x20-\x7e]{1,24}$/.test (preset.name) || /[\\/:*?"<>|]/.test (preset.name)
        || preset.name !== preset.name.trim() || preset.name.endsWith ('.'))
        fail (where, 'a name is 1 to 24 printable ASCII characters a file name can hold');
    if (names.has (preset.name.toLowerCase()))
        fail (where, 'name used twice');
    names.add (preset.name.toLowerCase());

    const tags = preset.tags.split (',').map ((t) => t.trim());
    for (const tag of tags)
        if (! tagVocabulary.includes (tag))
            fail (where, `tag "${tag}" is not in the vocabulary`);
    if (preset.notes.length === 0 || preset.notes.length > 200)
        fail (where, 'notes are one playing tip');

    const values = buildValues (preset);
    checkValues (where, values);
    if (preset.echoBeats !== undefined
        && ! (preset.echoBeats > 0 && values.get ('/Vantorel/Nebula/On') === 1 && values.get ('/Vantorel/Nebula/Mode') !== 11))
        fail (where, 'a declared echo note value needs a positive number of beats and the tape echo on');
    allValues.push (values);
    expectedFiles.set (`${number} ${preset.name}.krmpreset`, presetText (preset, values));
});

if (presets.length !== 77)
    fail ('bank', `${presets.length} presets instead of 77`);

// Every option of every menu and the on state of every switch appear in at
// least one preset, so the bank shows the whole instrument.
// Stepped knobs (semitones, milliseconds) are values, not menus.
const steppedKnobs = [ '/Vantorel/Master/Bend_Range', '/Vantorel/VCO2/Sub_Range', '/Vantorel/Nebula/Repeat_Rate' ];

for (const p of params)
{
    if (! p.stepped || steppedKnobs.includes (p.path))
        continue;
    for (let option = p.min; option <= p.max; ++option)
        if (! allValues.some ((values) => values.get (p.path) === option))
            fail ('bank', `no preset uses ${p.path} = ${option}`);
}

if (failures.length > 0)
{
    console.error (failures.join ('\n'));
    process.exit (1);
}

//==============================================================================
fs.mkdirSync (presetFolder, { recursive: true });
const stored = fs.readdirSync (presetFolder).filter ((f) => f.endsWith ('.krmpreset'));
let differences = 0;

for (const file of stored)
    if (! expectedFiles.has (file))
    {
        ++differences;
        console.log (`stale: ${file}`);
        if (! checkOnly)
            fs.unlinkSync (path.join (presetFolder, file));
    }

for (const [file, text] of expectedFiles)
{
    const target = path.join (presetFolder, file);
    if (fs.existsSync (target) && fs.readFileSync (target, 'utf8') === text)
        continue;
    ++differences;
    console.log (`${checkOnly ? 'differs' : 'wrote'}: ${file}`);
    if (! checkOnly)
        fs.writeFileSync (target, text);
}

if (checkOnly && differences > 0)
    process.exit (1);
console.log (`${expectedFiles.size} presets, ${differences} changed`);
