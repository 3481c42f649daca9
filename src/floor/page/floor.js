// The line at a glance. Everything that came from a stand PC goes into the
// page as text (textContent), never as markup.
'use strict';

const REFRESH_MS = 60000;     // the yield is read again at least this often
const MIN_RELOAD_MS = 10000;  // and never more often than this
const stands = new Map();     // "host/copy" -> the stand's last row
let charts = null;

function el(tag, className, text) {
  const e = document.createElement(tag);
  if (className) e.className = className;
  if (text !== undefined && text !== null) e.textContent = String(text);
  return e;
}

function cell(row, text, numeric) {
  const td = el('td', numeric ? 'num' : '', text);
  row.appendChild(td);
  return td;
}

// "2025-05-12T14:03:07.125+03:00" shown in the line's own clock, as sent.
function clock(iso) { return iso ? iso.substring(11, 19) : ''; }
function day(iso) { return iso ? iso.substring(8, 10) + '.' + iso.substring(5, 7) + '.' + iso.substring(0, 4) : ''; }
function when(iso) { return iso ? day(iso) + ' ' + clock(iso) : ''; }
function number(n, digits) {
  return Number(n).toLocaleString('ru-RU', { maximumFractionDigits: digits === undefined ? 1 : digits });
}

async function getJson(url) {
  const reply = await fetch(url, { cache: 'no-store' });
  let body = null;
  try { body = await reply.json(); } catch (e) { body = null; }
  if (!reply.ok) {
    const text = body && body.error ? body.error : 'Ошибка ' + reply.status;
    throw new Error(text);
  }
  return body;
}

// ---- tiles ----

function standKey(s) { return s.host + '/' + s.copy; }

function firmwareLine(f) {
  const names = { test: 'Тест', main: 'Основная', boot: 'Загрузчик' };
  const line = el('div', 'fw' + (f.drift ? ' drift' : ''));
  line.dataset.kind = f.kind;
  line.textContent = (names[f.kind] || f.kind) + ': ' + (f.file || '—') +
    (f.checksum ? ' (' + f.checksum + ')' : '') + (f.drift ? ' — не как на линии' : '');
  return line;
}

function renderTile(s) {
  const tile = el('div', 'tile');
  tile.dataset.key = standKey(s);
  tile.dataset.host = s.host;
  tile.dataset.copy = String(s.copy);
  if (!s.online) tile.classList.add('offline');
  else if (s.link !== 'ok') tile.classList.add('link-lost');

  const head = el('div', 'head');
  head.appendChild(el('span', 'number', 'Стенд ' + s.stand));
  const presence = el('span', 'presence ' + (s.online ? 'on' : 'off'),
    s.online ? 'в сети' : 'не в сети с ' + when(s.last_seen));
  head.appendChild(presence);
  tile.appendChild(head);
  tile.appendChild(el('div', 'host', s.host + (s.copy ? ', копия ' + s.copy : '')));
  tile.appendChild(el('div', 'state-text', s.state_text));
  tile.appendChild(el('div', 'stage-text', s.stage_text));
  if (s.online && s.link !== 'ok') tile.appendChild(el('div', 'link', 'Нет связи со стендом'));
  tile.appendChild(el('div', 'row currents',
    'Ток: ' + number(s.current_ma) + ' мА, ток покоя: ' + number(s.current0_ma) + ' мА'));
  const today = el('div', 'row today');
  today.appendChild(document.createTextNode('Сегодня: годных '));
  today.appendChild(el('b', 'good passed', s.passed_today));
  today.appendChild(document.createTextNode(', брак '));
  today.appendChild(el('b', 'bad failed', s.failed_today));
  tile.appendChild(today);
  const imei = el('div', 'row imei', 'Последний IMEI: ');
  if (s.imei) imei.appendChild(imeiLink(s.imei)); else imei.appendChild(document.createTextNode('—'));
  tile.appendChild(imei);
  for (const f of s.firmware || []) tile.appendChild(firmwareLine(f));
  tile.appendChild(el('div', 'fw versions', 'Kelvo ' + s.kelvo_version + ', стенд ' + s.stand_version));
  return tile;
}

function standOrder(a, b) {
  return a.stand - b.stand || (a.host < b.host ? -1 : a.host > b.host ? 1 : 0) || a.copy - b.copy;
}

function showAllStands(list) {
  stands.clear();
  for (const s of list) stands.set(standKey(s), s);
  const tiles = document.getElementById('tiles');
  tiles.replaceChildren(...[...stands.values()].sort(standOrder).map(renderTile));
  document.getElementById('stands-empty').hidden = stands.size > 0;
}

function showStand(s) {
  const key = standKey(s);
  const had = stands.has(key);
  stands.set(key, s);
  const tiles = document.getElementById('tiles');
  const old = had ? [...tiles.children].find(t => t.dataset.key === key) : null;
  if (old) old.replaceWith(renderTile(s));
  else showAllStands([...stands.values()]);
}

// ---- yield, Pareto, per hour, duplicates ----

// A failure's name on the Pareto axis: the axis may take half the chart, and
// a longer name was cut at its left end. It is shortened to what fits, with
// an ellipsis; the tooltip and the table keep it whole. One line, so the
// axis still finds room for every bar's name.
function axisLabel(scale, text) {
  const room = (scale.maxWidth || scale.chart.width / 2) - 16;
  const ctx = scale.chart.ctx;
  ctx.save();
  ctx.font = Chart.helpers.toFont(scale.options.ticks.font).string;
  let shown = text;
  if (ctx.measureText(text).width > room) {
    let n = text.length;
    while (n > 1 && ctx.measureText(text.substring(0, n).trimEnd() + '…').width > room) n--;
    shown = text.substring(0, n).trimEnd() + '…';
  }
  ctx.restore();
  return shown;
}

function ensureCharts() {
  if (charts || typeof Chart === 'undefined') return charts;
  Chart.defaults.animation = false;
  Chart.defaults.font.family = '"Liberation Sans", Arial, sans-serif';
  charts = {
    pareto: new Chart(document.getElementById('pareto-chart'), {
      type: 'bar',
      data: { labels: [], datasets: [{ label: 'Плат', data: [], backgroundColor: '#c53030' }] },
      options: { indexAxis: 'y', maintainAspectRatio: false, plugins: { legend: { display: false } },
                 scales: { x: { beginAtZero: true, ticks: { precision: 0 } },
                           y: { ticks: { callback(value) { return axisLabel(this, this.getLabelForValue(value)); } } } } }
    }),
    hours: new Chart(document.getElementById('hours-chart'), {
      type: 'bar',
      data: { labels: [], datasets: [
        { label: 'Годных', data: [], backgroundColor: '#2f855a' },
        { label: 'Брак', data: [], backgroundColor: '#c53030' }] },
      options: { maintainAspectRatio: false,
                 scales: { x: { stacked: true }, y: { stacked: true, beginAtZero: true, ticks: { precision: 0 } } } }
    })
  };
  return charts;
}

function showYield(y) {
  document.getElementById('shift').textContent =
    'Смена: ' + day(y.since) + ' ' + y.since.substring(11, 16) + ' — ' + day(y.until) + ' ' + y.until.substring(11, 16);
  document.getElementById('yield-tests').textContent = y.tests;
  document.getElementById('yield-passed').textContent = y.passed;
  document.getElementById('yield-failed').textContent = y.failed;
  document.getElementById('yield-rate').textContent = y.tests ? number(y.pass_rate) + ' %' : '—';
  document.getElementById('yield-programs').textContent = y.program.tests;
  document.getElementById('yield-duplicates').textContent = y.duplicates;

  const body = document.querySelector('#by-stand tbody');
  body.replaceChildren(...y.by_stand.map(s => {
    const row = el('tr');
    cell(row, s.stand, true); cell(row, s.host); cell(row, s.copy, true);
    cell(row, s.tests, true); cell(row, s.passed, true); cell(row, s.failed, true);
    cell(row, number(s.pass_rate), true); cell(row, number(s.per_hour), true);
    return row;
  }));

  const pareto = document.querySelector('#pareto-table tbody');
  pareto.replaceChildren(...y.pareto.map(f => {
    const row = el('tr');
    cell(row, f.code); cell(row, f.text); cell(row, f.count, true);
    return row;
  }));

  const c = ensureCharts();
  if (c) {
    c.pareto.data.labels = y.pareto.map(f => f.code + ' ' + f.text);
    c.pareto.data.datasets[0].data = y.pareto.map(f => f.count);
    c.pareto.update();
    c.hours.data.labels = y.per_hour.map(h => h.hour.substring(11, 13) + ':00');
    c.hours.data.datasets[0].data = y.per_hour.map(h => h.passed);
    c.hours.data.datasets[1].data = y.per_hour.map(h => h.failed);
    c.hours.update();
  }
}

function showDuplicates(list) {
  const body = document.querySelector('#duplicates-table tbody');
  const rows = [];
  for (const d of list) {
    d.tests.forEach((t, i) => {
      const row = el('tr');
      const first = cell(row, '');
      if (i === 0) first.appendChild(imeiLink(d.imei));
      cell(row, when(t.time)); cell(row, t.host); cell(row, t.stand, true); cell(row, t.kit);
      cell(row, t.result === 'passed' ? 'годна' : 'брак');
      rows.push(row);
    });
  }
  body.replaceChildren(...rows);
  document.getElementById('duplicates-empty').hidden = list.length > 0;
}

let lastReload = 0;
let reloadTimer = null;

async function reloadYield() {
  reloadTimer = null;
  lastReload = Date.now();
  const error = document.getElementById('yield-error');
  try {
    const [y, d] = await Promise.all([getJson('/api/yield'), getJson('/api/duplicates')]);
    showYield(y);
    showDuplicates(d);
    error.hidden = true;
  } catch (e) {
    error.textContent = e.message;
    error.hidden = false;
  }
}

// New records: read the yield again, but not more often than MIN_RELOAD_MS.
function scheduleYield() {
  if (reloadTimer) return;
  const wait = Math.max(0, lastReload + MIN_RELOAD_MS - Date.now());
  reloadTimer = setTimeout(reloadYield, wait);
}

// ---- IMEI history ----

function imeiLink(imei) {
  const a = el('a', 'imei', imei);
  a.href = '#imei=' + encodeURIComponent(imei);
  a.addEventListener('click', (e) => { e.preventDefault(); openHistory(imei); });
  return a;
}

async function openHistory(imei) {
  const section = document.getElementById('history');
  const error = document.getElementById('history-error');
  const body = document.querySelector('#history-table tbody');
  document.getElementById('history-imei').textContent = imei;
  body.replaceChildren();
  section.hidden = false;
  try {
    const records = await getJson('/api/kit/' + encodeURIComponent(imei));
    error.hidden = true;
    body.replaceChildren(...records.map(r => {
      const row = el('tr');
      cell(row, when(r.time));
      cell(row, r.kind === 'test' ? 'испытание' : 'программирование');
      const result = cell(row, r.result === 'passed' ? 'годна' : 'брак');
      result.className = r.result === 'passed' ? 'good' : 'bad';
      cell(row, r.state, true); cell(row, r.failures); cell(row, r.kit); cell(row, r.label);
      cell(row, r.duration_s === null ? '' : number(r.duration_s), true);
      cell(row, r.stand, true); cell(row, r.host); cell(row, r.copy, true); cell(row, r.stand_version);
      cell(row, r.current_ma, true); cell(row, r.current0_ma, true);
      return row;
    }));
  } catch (e) {
    error.textContent = e.message;
    error.hidden = false;
  }
  section.scrollIntoView({ block: 'start' });
}

// ---- live updates ----

let databaseError = null;

function setLive(on) {
  const live = document.getElementById('live');
  live.classList.toggle('off', !on || databaseError !== null);
  live.textContent = !on ? 'Нет связи с сервером' : databaseError !== null ? 'Нет связи с базой данных' : 'Обновляется';
  live.title = databaseError || '';
}

function connect() {
  const events = new EventSource('/events');
  events.addEventListener('open', () => setLive(true));
  events.addEventListener('error', () => setLive(false));
  events.addEventListener('stands', (e) => { setLive(true); showAllStands(JSON.parse(e.data)); });
  events.addEventListener('stand', (e) => showStand(JSON.parse(e.data)));
  events.addEventListener('records', scheduleYield);
  events.addEventListener('database', (e) => {
    const d = JSON.parse(e.data);
    databaseError = d.ok ? null : d.error;
    setLive(true);
    if (d.ok) scheduleYield();
  });
}

function start() {
  document.getElementById('search').addEventListener('submit', (e) => {
    e.preventDefault();
    const imei = document.getElementById('search-imei').value.trim();
    if (imei) openHistory(imei);
  });
  document.getElementById('history-close').addEventListener('click', () => {
    document.getElementById('history').hidden = true;
  });
  connect();
  reloadYield();
  setInterval(scheduleYield, REFRESH_MS);
  const m = /^#imei=(\d{15})$/.exec(location.hash);
  if (m) openHistory(m[1]);
}

if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
else start();
