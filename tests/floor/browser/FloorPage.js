// What the browser tests and benchmarks of the floor page share: a database
// of their own on the test server, kelvo-floor on a free loopback port, and
// Debian's chromium driven by playwright-core.
'use strict';

const { execFileSync, spawn } = require('node:child_process');
const { chromium } = require('playwright-core');

const CHROMIUM_ARGS = ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
  '--disable-component-update', '--disable-sync', '--no-first-run'];

function psql(url, sql) {
  return execFileSync('psql', [url, '-qAtX', '-v', 'ON_ERROR_STOP=1', '-c', sql], { encoding: 'utf8' }).trim();
}

// The server's URL with another database's name.
function withDatabase(url, name) {
  const u = new URL(url);
  u.pathname = '/' + name;
  return u.toString();
}

class TestDatabase {
  constructor(serverUrl, name) {
    this.serverUrl = serverUrl;
    this.name = name;
    psql(serverUrl, 'DROP DATABASE IF EXISTS ' + name + ' WITH (FORCE)');
    psql(serverUrl, 'CREATE DATABASE ' + name);
    this.url = withDatabase(serverUrl, name);
  }
  query(sql) { return psql(this.url, sql); }
  drop() { psql(this.serverUrl, 'DROP DATABASE IF EXISTS ' + this.name + ' WITH (FORCE)'); }
}

function fixture(...args) {
  execFileSync(process.env.FLOOR_FIXTURE, args, { stdio: ['ignore', 'inherit', 'inherit'] });
}

// Writes a stand's row as a kelvo copy does (upsert, then NOTIFY). fields:
// host, copy, stand, state_text, stage_text, checksum, age (seconds since it last wrote).
function standSql(s) {
  const q = (v) => "'" + String(v).replace(/'/g, "''") + "'";
  return 'INSERT INTO stand_status VALUES (' + [q(s.host), s.copy || 0, s.stand, q('1.0.0'), q('v2.15'),
    q(s.link || 'ok'), s.state || 3, q(s.state_text || 'Тестирование'), s.stage || 2,
    q(s.stage_text || 'Проверка GSM'), 120.5, 3.5, q(s.imei || ''), 1001, s.passed || 0, s.failed || 0,
    q('test.hex'), 4096, q(s.checksum || '1A2B'), q('main.hex'), 65536, q('C0DE'), q('boot.hex'), 2048, q('B007'),
    "now() - make_interval(secs => " + (s.age || 0) + ")"].join(', ') + ') ' +
    'ON CONFLICT (host, copy) DO UPDATE SET state_text = EXCLUDED.state_text, stage_text = EXCLUDED.stage_text, ' +
    'state = EXCLUDED.state, link = EXCLUDED.link, imei = EXCLUDED.imei, fw_test_checksum = EXCLUDED.fw_test_checksum, ' +
    'updated_at = EXCLUDED.updated_at; ' +
    "SELECT pg_notify('kelvo_status', " + q(s.host + '/' + (s.copy || 0)) + ')';
}

function writeStand(db, s) { db.query(standSql(s)); }

// kelvo-floor on a free port; resolves with { process, base }.
function startFloor(url, extraArgs = []) {
  return new Promise((resolve, reject) => {
    const child = spawn(process.env.KELVO_FLOOR, ['--url', url, '--listen', '127.0.0.1:0', ...extraArgs],
      { stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '';
    let err = '';
    child.stderr.on('data', (d) => { err += d; });
    child.stdout.on('data', (d) => {
      out += d;
      const m = /http:\/\/127\.0\.0\.1:(\d+)\//.exec(out);
      if (m) resolve({ process: child, base: 'http://127.0.0.1:' + m[1], stderr: () => err });
    });
    child.on('exit', (code) => reject(new Error('kelvo-floor ended (' + code + '): ' + err)));
  });
}

function stopFloor(floor) {
  return new Promise((resolve) => {
    if (!floor || floor.process.exitCode !== null) return resolve();
    floor.process.removeAllListeners('exit');
    floor.process.on('exit', resolve);
    floor.process.kill('SIGTERM');
  });
}

function launchChromium() {
  return chromium.launch({ executablePath: '/usr/bin/chromium', args: CHROMIUM_ARGS, headless: true });
}

module.exports = { TestDatabase, fixture, writeStand, startFloor, stopFloor, launchChromium, psql };
