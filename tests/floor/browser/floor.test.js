// The floor page in Debian's chromium against kelvo-floor and a real
// PostgreSQL server (KELVO_TEST_PG_URL, started by scripts/test.sh).
'use strict';

const test = require('node:test');
const assert = require('node:assert');
const { TestDatabase, fixture, writeStand, startFloor, stopFloor, launchChromium } = require('./FloorPage.js');

const serverUrl = process.env.KELVO_TEST_PG_URL;
const skip = serverUrl ? false : 'no PostgreSQL server: run the tests through scripts/test.sh, which starts one';
const XSS = '<img src=x onerror=alert(1)>';

let db;
let floor;
let browser;
let page;
const dialogs = [];

test.before(async () => {
  if (skip) return;
  db = new TestDatabase(serverUrl, 'kelvo_browser_' + process.pid);
  fixture('schema', db.url);
  fixture('records', db.url, '240');
  writeStand(db, { host: 'line-pc1', stand: 1, imei: '358476120000000' });
  writeStand(db, { host: 'line-pc2', stand: 2, state_text: XSS, stage_text: XSS, checksum: 'FFFF' });
  writeStand(db, { host: 'line-pc3', stand: 3 });
  writeStand(db, { host: 'line-pc4', stand: 4 });
  floor = await startFloor(db.url);
  browser = await launchChromium();
  // Without the page's Content-Security-Policy: the escaping itself is under
  // test, not the policy that would also stop a script (and the test's own
  // waits evaluate script text).
  page = await browser.newPage({ bypassCSP: true });
  page.on('dialog', (d) => { dialogs.push(d.message()); d.dismiss(); });
  await page.goto(floor.base + '/');
  await page.waitForSelector('.tile[data-host="line-pc4"]');
});

test.after(async () => {
  if (browser) await browser.close();
  await stopFloor(floor);
  if (db) db.drop();
});

function tile(host) { return page.locator('.tile[data-host="' + host + '"]'); }

test('a tile shows its stand\'s new state as soon as the stand writes it', { skip }, async () => {
  for (const text of ['Ожидание платы', 'Программирование', 'Готово']) {
    writeStand(db, { host: 'line-pc1', stand: 1, imei: '358476120000000', state_text: text, stage_text: 'этап ' + text });
    await page.waitForFunction((t) => {
      const e = document.querySelector('.tile[data-host="line-pc1"] .state-text');
      return e && e.textContent === t;
    }, text, { timeout: 10000 });
    assert.strictEqual(await tile('line-pc1').locator('.stage-text').textContent(), 'этап ' + text);
  }
});

test('a stand that stops writing turns offline with the time it was last seen', { skip }, async () => {
  // Its last word came 14 s ago; nothing comes after it.
  writeStand(db, { host: 'line-pc3', stand: 3, age: 14 });
  await page.waitForSelector('.tile.offline[data-host="line-pc3"]', { timeout: 20000 });
  const presence = await tile('line-pc3').locator('.presence').textContent();
  assert.match(presence, /^не в сети с \d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d$/);
  assert.strictEqual(await tile('line-pc1').locator('.presence').textContent(), 'в сети');
});

test('texts from a stand PC show as text, never as markup', { skip }, async () => {
  assert.strictEqual(await tile('line-pc2').locator('.state-text').textContent(), XSS);
  assert.strictEqual(await tile('line-pc2').locator('.stage-text').textContent(), XSS);
  assert.strictEqual(await page.locator('#tiles img').count(), 0);
  assert.deepStrictEqual(dialogs, []);
  // Its test firmware is not the line's: marked in red.
  const fw = tile('line-pc2').locator('.fw[data-kind="test"]');
  assert.match(await fw.getAttribute('class'), /drift/);
  assert.strictEqual(await tile('line-pc1').locator('.fw.drift').count(), 0);
  const color = await fw.evaluate((e) => getComputedStyle(e).color);
  assert.strictEqual(color, 'rgb(197, 48, 48)');
});

// The shift's figures counted here from the raw records, apart from the server.
function independentCount(rows, since, until) {
  const count = { tests: 0, passed: 0, failed: 0, programs: 0, pareto: new Map(), hours: new Map() };
  for (const line of rows) {
    const [ms, kind, result, state, failures] = line.split('|');
    const t = Number(ms);
    if (t < since || t >= until) continue;
    if (kind !== 'test') { count.programs++; continue; }
    count.tests++;
    const passed = result === 'passed';
    if (passed) count.passed++; else count.failed++;
    const hour = Math.floor(t / 3600000);
    const h = count.hours.get(hour) || { passed: 0, failed: 0 };
    if (passed) h.passed++; else h.failed++;
    count.hours.set(hour, h);
    if (passed) continue;
    const codes = failures.split(' ').filter((c) => c);
    const keys = codes.length && codes.every((c) => /^E.$/.test(c)) ? codes : [state];
    for (const k of keys) count.pareto.set(k, (count.pareto.get(k) || 0) + 1);
  }
  return count;
}

test('the shift\'s yield, Pareto and tests per hour equal a count of the same records', { skip }, async () => {
  await page.waitForFunction(() => document.getElementById('yield-tests').textContent !== '—');
  const y = await page.evaluate(() => fetch('/api/yield').then((r) => r.json()));
  const since = Date.parse(y.since);
  const until = Date.parse(y.until);
  const rows = db.query("SELECT (extract(epoch FROM time) * 1000)::bigint, kind, result, state, failures " +
    'FROM kit_records').split('\n');
  const c = independentCount(rows, since, until);
  assert.ok(c.tests > 100, 'the fixture fills the shift');

  const text = (id) => page.locator('#' + id).textContent();
  assert.strictEqual(Number(await text('yield-tests')), c.tests);
  assert.strictEqual(Number(await text('yield-passed')), c.passed);
  assert.strictEqual(Number(await text('yield-failed')), c.failed);
  assert.strictEqual(Number(await text('yield-programs')), c.programs);
  assert.strictEqual(await text('yield-rate'),
    (Math.round(1000 * c.passed / c.tests) / 10).toLocaleString('ru-RU') + ' %');
  assert.strictEqual(Number(await text('yield-duplicates')), 1);

  const charts = await page.evaluate(() => {
    const p = Chart.getChart('pareto-chart').data;
    const h = Chart.getChart('hours-chart').data;
    return { pareto: p.labels.map((l, i) => [l.split(' ')[0], p.datasets[0].data[i]]),
             passed: h.datasets[0].data, failed: h.datasets[1].data, hours: h.labels.length };
  });
  const pareto = [...c.pareto.entries()].sort((a, b) => b[1] - a[1] || (a[0] < b[0] ? -1 : 1));
  assert.deepStrictEqual(charts.pareto, pareto);
  // Every hour of the shift, in order (the machine's zone is whole hours from UTC).
  const hours = [];
  for (let h = Math.floor(since / 3600000); h * 3600000 < until; h++) hours.push(c.hours.get(h) || { passed: 0, failed: 0 });
  assert.strictEqual(charts.hours, hours.length);
  assert.deepStrictEqual(charts.passed, hours.map((h) => h.passed));
  assert.deepStrictEqual(charts.failed, hours.map((h) => h.failed));
  const table = await page.locator('#pareto-table tbody tr').count();
  assert.strictEqual(table, pareto.length);
});

test('an IMEI search opens its history, oldest first', { skip }, async () => {
  const imei = '358476120000000';
  await page.fill('#search-imei', imei);
  await page.click('#search button');
  await page.waitForSelector('#history:not([hidden]) #history-table tbody tr');
  const expected = db.query("SELECT count(*) FROM kit_records WHERE imei = '" + imei + "'");
  const rows = page.locator('#history-table tbody tr');
  assert.strictEqual(await rows.count(), Number(expected));
  const times = await rows.evaluateAll((trs) => trs.map((tr) => tr.cells[0].textContent));
  assert.deepStrictEqual([...times].sort((a, b) => {
    const key = (s) => s.substring(6, 10) + s.substring(3, 5) + s.substring(0, 2) + s.substring(11);
    return key(a) < key(b) ? -1 : 1;
  }), times);
  // The tile's last IMEI opens the same history.
  await page.click('#history-close');
  await tile('line-pc1').locator('a.imei').click();
  await page.waitForSelector('#history:not([hidden])');
  assert.strictEqual(await page.locator('#history-imei').textContent(), imei);

  // An IMEI never seen says so.
  await page.fill('#search-imei', '358476129999999');
  await page.click('#search button');
  await page.waitForSelector('#history-error:not([hidden])');
  assert.match(await page.locator('#history-error').textContent(), /не встречается/);
});

test('a long failure text stays readable on the Pareto axis and whole in its tooltip', { skip }, async () => {
  const text = 'Ток потребления в режиме ожидания выше допустимого после включения модуля GSM';
  db.query('INSERT INTO kit_records (id, time, kind, result, state, failures, stand, stand_version, copy, host, ' +
    "current_ma, current0_ma) VALUES (gen_random_uuid(), now(), 'test', 'failed', 27, '" + text + "', 1, 'v2.15', 0, " +
    "'line-pc1', 300, 40)");
  // Told by the event stream, the page reads the yield again.
  await page.waitForFunction((t) => Chart.getChart('pareto-chart').data.labels.some((l) => l.endsWith(t)),
    text, { timeout: 30000 });
  const axis = await page.evaluate((t) => {
    const chart = Chart.getChart('pareto-chart');
    const scale = chart.scales.y;
    const index = chart.data.labels.findIndex((l) => l.endsWith(t));
    chart.ctx.save();
    chart.ctx.font = Chart.helpers.toFont(scale.options.ticks.font).string;
    const lines = (label) => [].concat(label);
    const widest = Math.max(...scale.ticks.flatMap((tick) => lines(tick.label).map((l) => chart.ctx.measureText(l).width)));
    chart.ctx.restore();
    chart.tooltip.setActiveElements([{ datasetIndex: 0, index }], { x: 0, y: 0 });
    chart.update();
    return { label: lines(scale.ticks[index].label), room: scale.right, widest, title: chart.tooltip.title };
  }, text);
  // Drawn right-aligned against the bars: whatever is wider than the room
  // left of them is cut off at the canvas's edge.
  assert.ok(axis.widest <= axis.room, JSON.stringify(axis));
  assert.match(axis.label.join(' '), /^27 Ток потребления .*…$/, JSON.stringify(axis));
  assert.deepStrictEqual(axis.title, ['27 ' + text]);
});
