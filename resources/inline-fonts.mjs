// Writes the page with its six web fonts inlined as data: addresses, so the
// page needs no font file of its own and never fetches one:
//
//   node inline-fonts.mjs <page.html> <output.html>
//
// The marker comment "/* @font-faces */" in the page's style sheet is
// replaced by the @font-face rules; the fonts are the Latin subsets from the
// @fontsource packages pinned in package-lock.json. The output is written
// only when it changes, so an unchanged page does not rebuild the resources.

import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname (fileURLToPath (import.meta.url));
const fonts = [
    { family: 'Barlow Condensed', package: 'barlow-condensed', weights: [500, 600, 700] },
    { family: 'IBM Plex Mono', package: 'ibm-plex-mono', weights: [400, 500, 600] },
];
const marker = '/* @font-faces */';

const [input, output] = process.argv.slice (2);
if (! input || ! output)
{
    console.error ('usage: node inline-fonts.mjs <page.html> <output.html>');
    process.exit (2);
}

const page = fs.readFileSync (input, 'utf8');
if (page.split (marker).length !== 2)
{
    console.error (input + ': expected the marker ' + marker + ' exactly once');
    process.exit (1);
}

const rules = [];
for (const font of fonts)
    for (const weight of font.weights)
    {
        const file = path.join (here, 'node_modules', '@fontsource', font.package, 'files',
                                `${font.package}-latin-${weight}-normal.woff2`);
        const data = fs.readFileSync (file).toString ('base64');
        rules.push (`@font-face { font-family: "${font.family}"; font-style: normal; font-weight: ${weight}; font-display: block; `
                    + `src: url(data:font/woff2;base64,${data}) format("woff2"); }`);
    }

const result = page.replace (marker, rules.join ('\n'));
if (! fs.existsSync (output) || fs.readFileSync (output, 'utf8') !== result)
{
    fs.mkdirSync (path.dirname (output), { recursive: true });
    fs.writeFileSync (output, result);
}
