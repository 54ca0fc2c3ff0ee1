// Applications of each kind, typed into the page field by field and run
// from a key script for what they must give: how far down the menu the
// form is, the file it saves, and each field as typed ('\r' for Enter).
import { keyCodes } from './screen.mjs';

const yn = (bits, n) => Array.from({ length: n }, (_, k) => ((bits >> k) & 1 ? 'y' : 'n')).join('');
const phone = (i) => Array.from({ length: 10 }, (_, k) => String((i * 7 + k * 3) % 10)).join('');

export function application(i) {
  const n = String(i);
  const who = `rené ${n}\r`;
  const person = [who, 'Jürgen Müller\r', 'Montréal, Québec\r', phone(i), `caller${n}@example.org\r`];
  switch (i % 4) {
    case 0:
      return {
        downs: 0, file: 'mrv_net.app',
        fields: [`board ü${n}\r`, phone(i), `${i % 10}\r`, '57600\r', 'Maximus 3.01\r', 'BinkleyTerm\r',
          'GEcho 1.2\r', yn(i, 1), yn(i >> 1, 1), who, 'Jürgen Müller\r', 'Montréal, Québec\r', phone(i + 1),
          `caller${n}@example.org\r`, `ça va, the board ${n}\r`, '\r', 'fin\r'],
      };
    case 1:
      return { downs: 1, file: 'mrv_prog.app', fields: [...person, yn(i, 4), 'ñandú\r', `i write tools, ${n}\r`, '\r', '½ done\r'] };
    case 2:
      return { downs: 2, file: 'mrv_art.app', fields: [...person, yn(i, 3), 'ansi ░▒▓\r', `art for the group ${n}\r`, '\r', '\r'] };
    default:
      return { downs: 3, file: 'mrv_mus.app', fields: [...person, yn(i, 4), 'it\r', `tracker music ${n}\r`, 'ß\r', '\r'] };
  }
}

const DOWN = Buffer.from([0, 0x50]);
const UP = Buffer.from([0, 0x48]);

// The key script of an application: the menu, the form's first `fields`
// fields; with `quit`, Up to "quit to dos!" and Enter; with `leave` too,
// the closing screen's key.
export function scriptKeys(app, { fields = app.fields.length, quit = false, leave = false } = {}) {
  const parts = [];
  for (let k = 0; k < app.downs; k++) parts.push(DOWN);
  parts.push(keyCodes('\r'));
  for (const field of app.fields.slice(0, fields)) parts.push(keyCodes(field));
  if (quit || leave) parts.push(UP, keyCodes('\r'));
  if (leave) parts.push(keyCodes(' '));
  return Buffer.concat(parts);
}
