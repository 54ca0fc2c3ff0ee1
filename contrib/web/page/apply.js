// The page's terminal: 80 x 25 cells of 8 x 16 pixels in the font fresno,
// joined to a call by wetty's socket protocol ('login', 'data', 'logout'
// from the server; 'resize', 'input', 'commit' to it). One page is one
// call: when the connection drops the page says what was lost, and only
// the applicant starts a new call.
import { Terminal } from './xterm.mjs';
import { io } from './socket.io.mjs';

const COLUMNS = 80;
const ROWS = 25;
const CELL_WIDTH = 8;
const CELL_HEIGHT = 16;
// wetty's flow control: the server pauses the call while more than 2 MiB
// are unacknowledged; the page acknowledges each 256 KiB it has shown.
const ACK_BYTES = 262144;

const base = document.body.dataset.base;
const stage = document.getElementById('stage');
const frame = document.getElementById('frame');
const screen = document.getElementById('screen');
const notice = document.getElementById('notice');

// The adapter's 16 text colours, in the terminal's order (red is 1): what
// the screen shows before the program sets the palette and after it resets.
const vga = ['#000000', '#aa0000', '#00aa00', '#aa5500', '#0000aa', '#aa00aa', '#00aaaa', '#aaaaaa',
  '#555555', '#ff5555', '#55ff55', '#ffff55', '#5555ff', '#ff55ff', '#55ffff', '#ffffff'];
const names = ['black', 'red', 'green', 'yellow', 'blue', 'magenta', 'cyan', 'white'];
const theme = { background: vga[0], foreground: vga[7], cursor: vga[7], cursorAccent: vga[0] };
names.forEach((name, n) => {
  theme[name] = vga[n];
  theme[`bright${name[0].toUpperCase()}${name.slice(1)}`] = vga[n + 8];
});

const messages = {
  lost: 'The connection was lost, and with it the form you were filling in: ' +
    'only forms finished before it were saved.',
  ended: 'The call has ended.',
  refused: 'The application generator cannot be reached just now.',
  font: 'The page\'s font could not be loaded, and without it the application generator cannot be shown.',
};

// The whole screen in the window: a whole multiple of its size where one
// fits, else as large as fits; centred, on whole pixels of the window, so
// that each dot of the font falls on pixels of its own.
function fit() {
  const room = stage.getBoundingClientRect();
  const fits = Math.min(room.width / (COLUMNS * CELL_WIDTH), room.height / (ROWS * CELL_HEIGHT));
  const scale = fits >= 1 ? Math.floor(fits) : fits;
  const width = COLUMNS * CELL_WIDTH * scale;
  const height = ROWS * CELL_HEIGHT * scale;
  screen.style.transform = `scale(${scale})`;
  frame.style.width = `${width}px`;
  frame.style.height = `${height}px`;
  frame.style.left = `${Math.round(room.left + (room.width - width) / 2) - room.left}px`;
  frame.style.top = `${Math.round(room.top + (room.height - height) / 2) - room.top}px`;
}

// Without its font the screen would be drawn in another, its lines and
// boxes broken: the page says so, and starts no call.
const fontLoaded = await document.fonts.load(`${CELL_HEIGHT}px fresno`).then((faces) => faces.length > 0, () => false);
if (!fontLoaded) {
  document.getElementById('notice-text').textContent = messages.font;
  notice.hidden = false;
  document.getElementById('again').addEventListener('click', () => window.location.reload());
  await new Promise(() => {}); // the page goes no further
}
const term = new Terminal({
  cols: COLUMNS,
  rows: ROWS,
  fontFamily: 'fresno',
  fontSize: CELL_HEIGHT,
  lineHeight: 1,
  letterSpacing: 0,
  fontWeight: 'normal',
  fontWeightBold: 'normal',
  drawBoldTextInBrightColors: false,
  customGlyphs: false,
  scrollback: 0,
  // The adapter's cursor: a blinking line under the character.
  cursorStyle: 'underline',
  cursorBlink: true,
  theme,
});
term.open(screen);
fit();
window.addEventListener('resize', fit);
window.term = term; // for the page's test, which reads the cells

let call = 'connecting'; // then 'open', then 'over'
const socket = io({ path: `${base}/socket.io`, transports: ['websocket'], reconnection: false });

function end(message) {
  if (call === 'over') return;
  call = 'over';
  socket.disconnect();
  document.getElementById('notice-text').textContent = messages[message];
  notice.hidden = false;
  document.getElementById('again').focus();
}

let unacknowledged = 0;
socket.on('login', () => {
  call = 'open';
  socket.emit('resize', { cols: COLUMNS, rows: ROWS });
});
socket.on('data', (data) => {
  unacknowledged += data.length;
  if (unacknowledged < ACK_BYTES) {
    term.write(data);
    return;
  }
  unacknowledged -= ACK_BYTES;
  term.write(data, () => socket.emit('commit', ACK_BYTES));
});
// The program gives the terminal back (leaves the alternate screen) when it
// ends of itself; a call cut off on the way leaves it on. The terminal is
// asked once it has taken in everything before.
socket.on('logout', () => term.write('', () => end(term.buffer.active.type === 'alternate' ? 'lost' : 'ended')));
socket.on('disconnect', () => end(call === 'connecting' ? 'refused' : 'lost'));
socket.on('connect_error', () => end('refused'));
term.onData((data) => {
  if (call === 'open') socket.emit('input', data);
});

document.getElementById('again').addEventListener('click', () => window.location.reload());
// The keyboard stays with the terminal, wherever the page is clicked.
for (const event of ['mouseup', 'touchend']) {
  document.addEventListener(event, (e) => {
    if (notice.hidden || !notice.contains(e.target)) term.focus();
  });
}
window.addEventListener('focus', () => {
  if (notice.hidden) term.focus();
});
window.addEventListener('beforeunload', (e) => {
  if (call === 'open') e.preventDefault();
});
term.focus();
