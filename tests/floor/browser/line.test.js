// The floor page end to end: real kelvo windows (offscreen) against stand
// simulators write their status and records to a real PostgreSQL server;
// kelvo-floor serves them to Debian's chromium.
'use strict';

const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawn } = require('node:child_process');
const { TestDatabase, startFloor, stopFloor, launchChromium } = require('./FloorPage.js');

const serverUrl = process.env.KELVO_TEST_PG_URL;
const skip = !serverUrl ? 'no PostgreSQL server: run the tests through scripts/test.sh, which starts one'
  : !fs.existsSync(process.env.KELVO_WINDOW || '') ? 'kelvo is not built' : false;

let db;
let floor;
let browser;
let page;
let work;
const sims = [];
const windows = [];

function waitFor(condition, timeoutMs, what) {
  return new Promise((resolve, reject) => {
    const deadline = Date.now() + timeoutMs;
    const look = async () => {
      let value;
      try { value = await condition(); } catch (e) { value = undefined; }
      if (value) return resolve(value);
      if (Date.now() > deadline) return reject(new Error('timed out: ' + what));
      setTimeout(look, 100);
    };
    look();
  });
}

// A simulated stand running its test cycle; resolves with its TCP port.
function startStand(n) {
  return new Promise((resolve, reject) => {
    const sim = spawn(process.env.KELVO_SIM, ['--port', '0', '--scenario', 'cycle', '--time-scale', '2',
      '--seed', String(2000 + n), '--stand-number', String(n + 1)], { stdio: ['pipe', 'pipe', 'inherit'] });
    sims.push(sim);
    let out = '';
    sim.stdout.on('data', (d) => {
      out += d;
      const m = /^(\d+)\s/.exec(out);
      if (m) resolve(Number(m[1]));
    });
    sim.on('exit', (code) => reject(new Error('stand simulator ended: ' + code)));
  });
}

// Copy n of kelvo in one data folder, its stand at port, its records and
// status going to the test database. Copies start one at a time so that
// each takes the next number.
async function startWindow(n, port, url, data) {
  const ini = path.join(data, n === 0 ? 'Kelvo.ini' : 'Kelvo' + n + '.ini');
  fs.writeFileSync(ini, ['[SETUP]', 'UseTcp=1', 'TcpAdr=127.0.0.1', 'TcpPort=' + port, 'TimeOut=1000',
    '[RECORDS]', 'Url=' + url, ''].join('\r\n'));
  const window = spawn(process.env.KELVO_WINDOW, ['--data-dir', data],
    { stdio: 'ignore', env: { ...process.env, QT_QPA_PLATFORM: 'offscreen' } });
  windows.push(window);
  await waitFor(() => db.query("SELECT count(*) FROM stand_status WHERE copy = " + n + " AND link = 'ok'") === '1',
    60000, 'copy ' + n + ' writes its status');
}

test.before(async () => {
  if (skip) return;
  db = new TestDatabase(serverUrl, 'kelvo_line_' + process.pid);
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'kelvo-floor-line-'));
  const data = path.join(work, 'data');
  fs.mkdirSync(data);
  for (let n = 0; n < 2; n++) await startWindow(n, await startStand(n), db.url, data);
  floor = await startFloor(db.url);
  browser = await launchChromium();
  page = await browser.newPage({ bypassCSP: true });
  await page.goto(floor.base + '/');
});

test.after(async () => {
  if (browser) await browser.close();
  await stopFloor(floor);
  for (const w of windows) w.kill('SIGTERM');
  await Promise.all(windows.map((w) => w.exitCode !== null || w.signalCode !== null ? null
    : new Promise((r) => { w.on('exit', r); setTimeout(() => { w.kill('SIGKILL'); r(); }, 60000); })));
  for (const s of sims) { s.removeAllListeners('exit'); s.kill('SIGTERM'); }
  if (db) db.drop();
  if (work) fs.rmSync(work, { recursive: true, force: true });
});

function tileText(copy, part) {
  return page.evaluate(([c, p]) => {
    const tile = [...document.querySelectorAll('.tile')].find((t) => t.dataset.copy === String(c));
    const e = tile && tile.querySelector(p);
    return e ? e.textContent : null;
  }, [copy, part]);
}

test('each stand\'s tile follows what its kelvo shows', { skip }, async () => {
  // The cycle moves the state on every few seconds; the tile keeps up with
  // the row its copy writes.
  for (const copy of [0, 1]) {
    const seen = new Set();
    await waitFor(async () => {
      const row = db.query('SELECT state_text FROM stand_status WHERE copy = ' + copy);
      const shown = await tileText(copy, '.state-text');
      if (shown === row) seen.add(row);
      return seen.size >= 3;
    }, 120000, 'copy ' + copy + '\'s tile shows three of its states');
  }
  assert.strictEqual(await tileText(0, '.presence'), 'в сети');
});

test('a stand whose kelvo is killed turns offline', { skip }, async () => {
  windows[1].kill('SIGKILL');
  await waitFor(async () => (await tileText(1, '.presence') || '').startsWith('не в сети с '), 60000,
    'copy 1 turns offline');
  assert.strictEqual(await tileText(0, '.presence'), 'в сети');
});
