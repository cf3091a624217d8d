#!/usr/bin/env node
// Quick estimate of how much a dictionary shortens a text, without the
// archiver: runs the word coder's choices (whole word, else longest prefix of
// 7+ letters, else longest suffix of 6+ letters, else letters) over the
// letter runs of the given files and counts bytes.
//
//   node proxy.mjs DICTIONARY FILE...
//
// The figure says nothing about how well the context models predict the
// codes; it only compares word choices. Use text that the dictionary was not
// built from and that is not one of the benchmark files.
import fs from 'node:fs';

const [dictPath, ...files] = process.argv.slice(2);
if (!dictPath || files.length === 0) {
  console.error('usage: node proxy.mjs DICTIONARY FILE...');
  process.exit(2);
}
const lines = fs.readFileSync(dictPath, 'latin1').split('\n');
const index = new Map();
lines.slice(13, -1).forEach((w, i) => { if (!index.has(w)) index.set(w, i + 1); });
const codeLength = (e) => (e <= 80 ? 1 : e <= 3920 ? 2 : 3);

let letters = 0, out = 0, tokens = 0, whole = 0, fragments = 0;
const bandHits = [0, 0, 0];
function word(raw) {
  const w = raw.toLowerCase();
  const n = w.length;
  tokens++;
  letters += n;
  let marker = raw[0] !== w[0] ? 1 : 0;
  const e = index.get(w);
  if (e) {
    whole++;
    bandHits[codeLength(e) - 1]++;
    out += marker + codeLength(e);
    return;
  }
  for (let k = n - 1; k >= 7; k--) {
    const p = index.get(w.slice(0, k));
    if (p) { fragments++; out += marker + codeLength(p) + n - k; return; }
  }
  for (let k = n - 1; k >= 6; k--) {
    const s = index.get(w.slice(n - k));
    if (s) { fragments++; out += marker + codeLength(s) + n - k; return; }
  }
  out += marker + n;
}
for (const f of files) {
  const text = fs.readFileSync(f, 'latin1');
  // Runs of letters, cut before a capital that follows a small letter.
  for (const m of text.matchAll(/[A-Z]?[a-z]+|[A-Z]+(?![a-z])/g)) word(m[0]);
}
console.log(`${files.length} files, ${tokens} words, ${letters} letters -> ${out} bytes (${(100 * out / letters).toFixed(2)}%)`);
console.log(`whole words ${(100 * whole / tokens).toFixed(2)}% (one-byte ${bandHits[0]}, two-byte ${bandHits[1]}, three-byte ${bandHits[2]}), fragments ${(100 * fragments / tokens).toFixed(2)}%`);
