#!/usr/bin/env node
// Turns the TSV files of measure.sh into a Markdown table: archive bytes per
// file for each dictionary, and the gain of each over the first one.
//
//   node summarize.mjs BASELINE.tsv OTHER.tsv...
import fs from 'node:fs';
import path from 'node:path';

const files = process.argv.slice(2);
if (files.length < 2) {
  console.error('usage: node summarize.mjs BASELINE.tsv OTHER.tsv...');
  process.exit(2);
}
const runs = files.map((f) => {
  const sizes = new Map();
  for (const line of fs.readFileSync(f, 'utf8').split('\n')) {
    if (!line) continue;
    const [name, input, archive] = line.split('\t');
    sizes.set(name, { input: Number(input), archive: Number(archive) });
  }
  return { name: path.basename(f, '.tsv'), sizes };
});
const names = [...runs[0].sizes.keys()];
const gain = (base, x) => `${((100 * (base - x)) / base).toFixed(2)}%`;
const header = ['file', 'input', ...runs.map((r) => r.name), ...runs.slice(1).map((r) => `gain ${r.name}`)];
const rows = [];
const total = (pick) => runs.map((r) => pick.reduce((s, n) => s + r.sizes.get(n).archive, 0));
for (const n of names) {
  const sizes = runs.map((r) => r.sizes.get(n).archive);
  rows.push([n, runs[0].sizes.get(n).input, ...sizes, ...sizes.slice(1).map((s) => gain(sizes[0], s))]);
}
const prose = names.filter((n) => n.startsWith('prose-'));
for (const [label, pick] of [['English prose (both files)', prose], ['total', names]]) {
  const t = total(pick);
  rows.push([`**${label}**`, pick.reduce((s, n) => s + runs[0].sizes.get(n).input, 0), ...t, ...t.slice(1).map((s) => gain(t[0], s))]);
}
console.log(`| ${header.join(' | ')} |`);
console.log(`|${header.map((_, i) => (i === 0 ? '---' : '---:')).join('|')}|`);
for (const r of rows) console.log(`| ${r.join(' | ')} |`);
