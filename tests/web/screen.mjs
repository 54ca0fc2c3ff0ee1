// What the page should show, from the program's own script runs, and what
// it does show: the cells of xterm.js's buffer and the pixels of a
// screenshot.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';

import { mrvgen, source, web } from './chain.mjs';

const require = createRequire(path.join(web, 'package.json'));
const { PNG } = require('pngjs');

export const COLUMNS = 80;
export const ROWS = 25;
export const CELL = { width: 8, height: 16 };

// --- code page 437 ---------------------------------------------------------

const unicodeOf = [...fs.readFileSync(path.join(source, 'formats/cp437_table.inc'), 'utf8')
  .matchAll(/^\s*0x([0-9A-Fa-f]+),/gm)].map((m) => parseInt(m[1], 16));
if (unicodeOf.length !== 256) throw new Error('formats/cp437_table.inc does not hold 256 code points');
const codeOf = new Map(unicodeOf.map((u, code) => [u, code]).reverse());

// The character the terminal display sends for a code (00h as a space).
export const glyphOf = (code) => String.fromCodePoint(code === 0 ? 0x20 : unicodeOf[code]);

// Text typed into the page, as the key codes a script run gets for it:
// Enter is 0Dh, the rest code page 437.
export function keyCodes(text) {
  return Buffer.from([...text].map((ch) => (ch === '\r' ? 13 : codeOf.get(ch.codePointAt(0)))));
}

// --- script runs -------------------------------------------------------------

// The program run from a key script: its dump and the files it saved.
// Each run is made once (runs are synchronous, and would stall every page
// of a test that waits while one is made).
const runs = new Map();
export function scriptRun(keys, stopAt) {
  const key = `${keys.toString('hex')}/${stopAt ?? ''}`;
  if (!runs.has(key)) runs.set(key, freshScriptRun(keys, stopAt));
  return runs.get(key);
}

function freshScriptRun(keys, stopAt) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'mrv-web-run-'));
  try {
    fs.writeFileSync(path.join(dir, 'keys'), keys);
    const args = ['--keys', 'keys', '--dump', 'dump.json', ...(stopAt ? ['--stop-at', String(stopAt)] : [])];
    try {
      execFileSync(mrvgen, args, { cwd: dir, stdio: 'ignore' });
    } catch (e) {
      if (e.status !== 3) throw e; // 3: the keys ran out, as meant
    }
    const dump = JSON.parse(fs.readFileSync(path.join(dir, 'dump.json'), 'utf8'));
    const files = {};
    for (const name of fs.readdirSync(dir)) if (name.endsWith('.app')) files[name] = fs.readFileSync(path.join(dir, name));
    return { dump, files };
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

// The adapter's text colour n as the terminal's palette entry the palette
// mode paints it with (red is 1 on a terminal, 4 on the adapter).
const ANSI = [0, 4, 2, 6, 1, 5, 3, 7];
const entry = (n) => ANSI[n & 7] + (n & 8);

// The cells a dump shows: [character, foreground, background, blink]; the
// foreground and blinking of a glyph without a dot are not seen, and are
// left open (null).
export function expectedCells(dump) {
  const font = Buffer.from(dump.font, 'hex');
  const blank = (code) => font.subarray(code * 32, code * 32 + CELL.height).every((bits) => bits === 0);
  return dump.chars.map((row, y) => row.map((code, x) => {
    const attr = dump.attrs[y][x];
    const dots = !blank(code);
    return [glyphOf(code), dots ? entry(attr & 15) : null, entry(attr >> 4 & 7), dots ? attr >> 7 : null];
  }));
}

// --- the page ------------------------------------------------------------------

// The cells of the page's terminal, in the same form, with its screen
// (alternate or normal) and cursor.
export function pageScreen(page) {
  return page.evaluate(() => {
    const buffer = window.term.buffer.active;
    const colour = (cell, fg) => {
      if (fg ? cell.isFgDefault() : cell.isBgDefault()) return 'default';
      const n = fg ? cell.getFgColor() : cell.getBgColor();
      return (fg ? cell.isFgPalette() : cell.isBgPalette()) ? n : `#${n.toString(16).padStart(6, '0')}`;
    };
    const cells = [];
    for (let y = 0; y < window.term.rows; y++) {
      const line = buffer.getLine(buffer.viewportY + y);
      const row = [];
      for (let x = 0; x < window.term.cols; x++) {
        const cell = line.getCell(x);
        row.push([cell.getChars() || ' ', colour(cell, true), colour(cell, false), cell.isBlink() ? 1 : 0]);
      }
      cells.push(row);
    }
    return { type: buffer.type, cursor: { x: buffer.cursorX, y: buffer.cursorY }, cells };
  });
}

// How many of the cells agree (in their characters alone, without
// `colours`), and the first few that do not.
export function compareCells(shown, expected, { colours = true } = {}) {
  let right = 0;
  const wrong = [];
  expected.forEach((row, y) => row.forEach((cell, x) => {
    const seen = shown[y]?.[x];
    if (seen && cell.every((v, i) => v === null || v === seen[i] || (!colours && i > 0))) right += 1;
    else if (wrong.length < 5) wrong.push(`(${x},${y}) ${JSON.stringify(seen)} not ${JSON.stringify(cell)}`);
  }));
  return { right, total: COLUMNS * ROWS, wrong };
}

// Waits until the page shows a dump's screen; the comparison at the end.
export async function awaitScreen(page, dump, { ms = 15000, colours = true } = {}) {
  const expected = expectedCells(dump);
  let result;
  for (const end = Date.now() + ms; ;) {
    result = compareCells((await pageScreen(page)).cells, expected, { colours });
    if (result.right === result.total || Date.now() > end) return result;
    await page.waitForTimeout(40);
  }
}

// Types text into the page as a person does: Enter for '\r', arrows by
// name, the rest as characters.
export async function type(page, text) {
  for (const part of text.split(/(\r)/)) {
    if (part === '\r') await page.keyboard.press('Enter');
    else if (part) await page.keyboard.type(part);
  }
}

// --- pixels ----------------------------------------------------------------------

export const decodePng = (buffer) => PNG.sync.read(buffer);

// Checks a screenshot of the terminal's screen (640 x 400, one pixel a
// dot) against the font of a dump, cell by cell: the dots fresno sets
// are all one colour, those it clears all another. The cursor's cell is
// passed over. Returns the cells that differ.
export function glyphMismatches(png, dump, cursor) {
  const font = Buffer.from(dump.font, 'hex');
  const wrong = [];
  for (let y = 0; y < ROWS; y++) {
    for (let x = 0; x < COLUMNS; x++) {
      if (cursor && cursor.x === x && cursor.y === y) continue;
      const code = dump.chars[y][x];
      const seen = { set: new Set(), clear: new Set() };
      for (let r = 0; r < CELL.height; r++) {
        const bits = font[code * 32 + r];
        for (let c = 0; c < CELL.width; c++) {
          const at = ((y * CELL.height + r) * png.width + x * CELL.width + c) * 4;
          const rgb = (png.data[at] << 16) | (png.data[at + 1] << 8) | png.data[at + 2];
          seen[bits & (0x80 >> c) ? 'set' : 'clear'].add(rgb);
        }
      }
      const apart = seen.set.size <= 1 && seen.clear.size <= 1 &&
        !(seen.set.size && seen.clear.size && [...seen.set][0] === [...seen.clear][0]);
      const fgBgEqual = (dump.attrs[y][x] & 15) === (dump.attrs[y][x] >> 4 & 7);
      if (!apart && !fgBgEqual) wrong.push(`(${x},${y}) code ${code}: ${seen.set.size} set, ${seen.clear.size} clear colours`);
    }
  }
  return wrong;
}

// The mean brightness (0-255) of a region of a screenshot.
export function brightness(png) {
  let sum = 0;
  for (let i = 0; i < png.data.length; i += 4) sum += (png.data[i] + png.data[i + 1] + png.data[i + 2]) / 3;
  return sum / (png.data.length / 4);
}
