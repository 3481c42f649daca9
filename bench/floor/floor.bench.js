// The floor page in Debian's chromium against a running kelvo-floor (see
// floor-bench.sh): the first full paint, the delay from a stand's change to
// its tile, and a hundred open pages' cost to the server.
//   node floor.bench.js BASE DB_URL FLOOR_PID
'use strict';

const { spawn } = require('node:child_process');
const fs = require('node:fs');
const { launchChromium } = require('../../tests/floor/browser/FloorPage.js');

const [base, dbUrl, floorPid] = process.argv.slice(2);

function percentile(samples, share) {
  const s = [...samples].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor(share * s.length))];
}

function report(what, ms) {
  console.log(what.padEnd(52) + ' p50 ' + percentile(ms, 0.5).toFixed(0).padStart(6) + ' ms  p95 ' +
    percentile(ms, 0.95).toFixed(0).padStart(6) + ' ms  max ' + Math.max(...ms).toFixed(0).padStart(6) + ' ms');
}

// The page fully drawn: every stand's tile, the yield, both charts. Resolves
// with the page's own time since its navigation began.
async function fullyDrawn(page) {
  const drawn = await page.waitForFunction(() =>
    document.querySelectorAll('.tile').length === 50 &&
    document.getElementById('yield-tests').textContent !== '—' &&
    typeof Chart !== 'undefined' && Chart.getChart('hours-chart') &&
    Chart.getChart('hours-chart').data.labels.length > 0 && performance.now(), null, { timeout: 30000, polling: 'raf' });
  return drawn.jsonValue();
}

// From the navigation's start to the page fully drawn, by the page's clock,
// each in a fresh context (nothing cached).
async function firstPaint(browser) {
  const ms = [];
  for (let i = 0; i < 20; i++) {
    const context = await browser.newContext({ bypassCSP: true });
    const page = await context.newPage();
    await page.goto(base + '/');
    ms.push(await fullyDrawn(page));
    await context.close();
  }
  report('first full paint (50 tiles, yield, charts)', ms);
}

// One psql kept open: a stand's write costs no process start.
function sqlSession() {
  const p = spawn('psql', [dbUrl, '-qAtX'], { stdio: ['pipe', 'ignore', 'inherit'] });
  return { run: (sql) => p.stdin.write(sql + '\n'), end: () => p.stdin.end() };
}

async function liveDelay(browser) {
  const page = await browser.newPage({ bypassCSP: true });
  await page.goto(base + '/');
  await fullyDrawn(page);
  const sql = sqlSession();
  const ms = [];
  for (let i = 0; i < 60; i++) {
    const host = 'line-pc' + (1 + (i % 50));
    const text = 'Состояние ' + i;
    const seen = page.waitForFunction(([h, t]) => {
      const e = document.querySelector('.tile[data-host="' + h + '"] .state-text');
      return e && e.textContent === t;
    }, [host, text], { timeout: 30000, polling: 'raf' });
    const start = Date.now();
    sql.run("UPDATE stand_status SET state_text = '" + text + "', updated_at = now() WHERE host = '" + host +
      "'; SELECT pg_notify('kelvo_status', '" + host + "/0');");
    await seen;
    ms.push(Date.now() - start);
    await page.waitForTimeout(200 + (i % 5) * 60);
  }
  sql.end();
  await page.close();
  report('a stand\'s change to its tile', ms);
}

function cpuTicks(pid) {
  const fields = fs.readFileSync('/proc/' + pid + '/stat', 'utf8').split(') ')[1].split(' ');
  return Number(fields[11]) + Number(fields[12]); // utime + stime
}

function rssKb(pid) {
  const m = /VmRSS:\s+(\d+)/.exec(fs.readFileSync('/proc/' + pid + '/status', 'utf8'));
  return Number(m[1]);
}

async function hundredPages(browser, heartbeat) {
  // A context each, as on a hundred PCs: the pages of one share the
  // browser's six connections to a host, which their streams would hold.
  const contexts = [];
  const pages = [];
  for (let i = 0; i < 100; i++) {
    const context = await browser.newContext({ bypassCSP: true });
    const page = await context.newPage();
    await page.goto(base + '/');
    contexts.push(context);
    pages.push(page);
  }
  await Promise.all(pages.map(fullyDrawn));
  const sql = heartbeat ? sqlSession() : null;
  // Every stand's heartbeat, as 50 kelvo copies write it every 5 s.
  const beat = heartbeat ? setInterval(() => {
    for (let s = 1; s <= 50; s++)
      sql.run("UPDATE stand_status SET updated_at = now() WHERE host = 'line-pc" + s + "'; SELECT pg_notify('kelvo_status', 'line-pc" + s + "/0');");
  }, 5000) : null;
  await new Promise((r) => setTimeout(r, 5000));
  const seconds = 60;
  const t0 = cpuTicks(floorPid);
  await new Promise((r) => setTimeout(r, seconds * 1000));
  const ticks = cpuTicks(floorPid) - t0;
  if (beat) clearInterval(beat);
  if (sql) sql.end();
  console.log('100 open pages' + (heartbeat ? ', 50 stands beating every 5 s' : ', no stand writing') + ': kelvo-floor CPU ' +
    (ticks / seconds).toFixed(2) + ' % of a core over ' + seconds + ' s, RSS ' + (rssKb(floorPid) / 1024).toFixed(1) + ' MB');
  for (const context of contexts) await context.close();
}

(async () => {
  const only = process.env.FLOOR_BENCH_ONLY || 'paint,delay,pages';
  const browser = await launchChromium();
  try {
    if (only.includes('paint')) await firstPaint(browser);
    if (only.includes('delay')) await liveDelay(browser);
  } finally {
    await browser.close();
  }
  // A browser each: chromium does not take a second hundred contexts well.
  if (only.includes('pages')) {
    for (const heartbeat of [false, true]) {
      const b = await launchChromium();
      try { await hundredPages(b, heartbeat); } finally { await b.close(); }
    }
  }
})().catch((e) => { console.error(e); process.exit(1); });
