'use strict';
// The --html page in a real browser: Debian's chromium, headless, driven by puppeteer-core,
// under a time zone that is not UTC. For the sample, a damaged file, a hostile file and a file
// of 1,000,000 records it writes the page, opens it from disk and checks that it loads without
// a console error or a request, that every chart has drawn (its canvas holds pixels of its
// series' colour), that the tables hold the expected numbers and the times the text shows, and
// that texts from the file are text nodes; it takes a screenshot of each page.
//
//   node page_test.js --tool dump_kwz --cases make_page_cases --sample sample.kwz --out DIR
//
// Exit status 77 (a skip, for CTest) where puppeteer-core (npm ci here) or chromium is missing,
// except in CI (CI set), where that fails.

const { execFileSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

const zone = 'America/New_York';

function argument(name) {
  const i = process.argv.indexOf('--' + name);
  if (i < 0 || i + 1 >= process.argv.length) throw new Error('missing --' + name);
  return process.argv[i + 1];
}

function unavailable(why) {
  if (process.env.CI) {
    console.error('FAILED: ' + why + ' (CI runs the browser tests)');
    process.exit(1);
  }
  console.log('SKIPPED: ' + why);
  process.exit(77);
}

let puppeteer;
try {
  puppeteer = require('puppeteer-core');
} catch (e) {
  unavailable('puppeteer-core is not installed (npm ci in tests/browser)');
}
const chromium = [process.env.CHROMIUM, '/usr/bin/chromium', '/usr/bin/chromium-browser'].find(p => p && fs.existsSync(p));
if (!chromium) unavailable('chromium is not installed (apt-get install chromium)');

const tool = argument('tool');
const out = argument('out');
fs.mkdirSync(out, { recursive: true });
execFileSync(argument('cases'), [out]);

let passed = 0;
let failed = 0;
function check(what, ok, detail) {
  if (ok) {
    passed += 1;
  } else {
    failed += 1;
    console.log('FAILED: ' + what + (detail === undefined ? '' : ': ' + detail));
  }
}
function same(what, actual, expected) {
  const a = JSON.stringify(actual);
  const e = JSON.stringify(expected);
  check(what, a === e, 'got ' + a + ', expected ' + e);
}

function run(args) {
  return execFileSync(tool, args, { maxBuffer: 1 << 30 }).toString('latin1');
}

// Writes the page of a file and returns its path.
function writePage(name, file, options = []) {
  const page = path.join(out, name + '.html');
  fs.writeFileSync(page, execFileSync(tool, ['--html', ...options, file], { maxBuffer: 1 << 28 }));
  return page;
}

// Opens a page, waits until its charts have drawn, and gathers what the checks read.
async function open(browser, name, file, screenshot) {
  const page = await browser.newPage();
  await page.setViewport({ width: 1280, height: 900 });
  const problems = [];
  const url = 'file://' + file;
  page.on('console', m => { if (m.type() === 'error' || m.type() === 'warn') problems.push(m.type() + ': ' + m.text()); });
  page.on('pageerror', e => problems.push('page error: ' + e.message));
  page.on('request', r => { if (r.url() !== url) problems.push('request: ' + r.url()); });
  const started = Date.now();
  await page.goto(url, { waitUntil: 'load', timeout: 0 });
  await page.waitForSelector('body[data-ready="true"]', { timeout: 0 });
  const facts = await page.evaluate(() => {
    const charts = window.dumpKwzCharts || [];
    // Pixels of a chart's canvas close to its series' colour.
    function inked(u) {
      const stroke = typeof u.series[1].stroke === 'function' ? u.series[1].stroke(u, 1) : u.series[1].stroke;
      const want = [1, 3, 5].map(i => parseInt(stroke.slice(i, i + 2), 16));
      const canvas = u.ctx.canvas;
      const data = u.ctx.getImageData(0, 0, canvas.width, canvas.height).data;
      let n = 0;
      for (let i = 0; i < data.length; i += 4) {
        if (data[i + 3] > 200 && Math.abs(data[i] - want[0]) < 40 && Math.abs(data[i + 1] - want[1]) < 40 &&
            Math.abs(data[i + 2] - want[2]) < 40) n += 1;
      }
      return n;
    }
    const cells = row => Array.from(row.querySelectorAll('td'), td => td.textContent);
    const figures = {};
    for (const channel of document.querySelectorAll('.channel')) {
      const key = channel.querySelector('.key').textContent;
      figures[key] = cells(channel.querySelector('table.figures tr:nth-child(2)'));
    }
    const first = s => document.querySelector(s);
    return {
      zone: Intl.DateTimeFormat().resolvedOptions().timeZone,
      offset: new Date(Date.UTC(2026, 11, 1)).getTimezoneOffset(),
      placeholders: document.querySelectorAll('.chart').length,
      charts: charts.length,
      inked: charts.map(c => inked(c.chart)),
      figures,
      headings: Array.from(document.querySelectorAll('.channel h4'), h => h.textContent),
      alarms: Array.from(document.querySelectorAll('table.alarms tr'), tr => cells(tr)).filter(r => r.length > 0),
      problems: Array.from(document.querySelectorAll('table.problems tr'), tr => cells(tr)).filter(r => r.length > 0),
      problemsFirst: first('table.problems') !== null && first('.headers') !== null &&
        (first('table.problems').compareDocumentPosition(first('.headers')) & Node.DOCUMENT_POSITION_FOLLOWING) !== 0,
      elements: Array.from(document.querySelectorAll('body *'), e => e.tagName.toLowerCase()),
      code: Array.from(document.scripts).filter(s => s.type === '').length,
      job: first('table.job td') === null ? '' : first('table.job td').textContent,
      clocks: Array.from(document.querySelectorAll('p.clock'), p => p.textContent),
    };
  });
  facts.ms = Date.now() - started;
  facts.page = page;
  facts.problemsSeen = problems;
  if (screenshot) await page.screenshot({ path: path.join(out, name + '.png'), fullPage: true });
  return facts;
}

// The text an alarm's marker shows under a chart when the cursor is on it.
async function nearAlarm(page, chart, seconds) {
  return page.evaluate((chart, seconds) => {
    const entry = window.dumpKwzCharts[chart];
    const u = entry.chart;
    u.setCursor({ left: u.valToPos(seconds, 'x'), top: 10 });
    return entry.place.parentNode.querySelector('.alarm-near').textContent;
  }, chart, seconds);
}

function drewEveryChart(name, facts) {
  check(name + ': loads without a console error or a request', facts.problemsSeen.length === 0, facts.problemsSeen.join('; '));
  check(name + ': a chart for every place', facts.charts === facts.placeholders && facts.charts > 0,
        facts.charts + ' of ' + facts.placeholders);
  check(name + ': every chart has drawn its series', facts.inked.every(n => n > 20), JSON.stringify(facts.inked));
  check(name + ': only the two fixed scripts', facts.code === 2, String(facts.code));
}

async function main() {
  const sample = argument('sample');
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'dump_kwz_chromium-'));
  const args = ['--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update',
    '--disable-sync', '--user-data-dir=' + profile];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({
    executablePath: chromium, headless: true, args, env: { ...process.env, TZ: zone }, protocolTimeout: 0,
  });
  try {
    // The sample: figures, values and alarms as the text has them, under a zone that is not UTC.
    const facts = await open(browser, 'sample-page', writePage('sample', sample), true);
    check('the browser runs in ' + zone, facts.zone === zone && facts.offset !== 0, facts.zone + ' ' + facts.offset);
    drewEveryChart('sample', facts);
    same('sample: seven charts', facts.charts, 7);
    const textData = run(['-d', sample]).split('\n');
    const textAlarms = run(['-a', sample]).split('\n');
    same('sample: Temp figures, times as the text shows them', facts.figures.CH1,
         ['6', '21.5', '22.75', '22.125', textData[1].slice(0, 24), '2026/12/01 08:50:00.0003', 'none']);
    same('sample: Pressure figures with its status', facts.figures.CH2.slice(0, 4).concat(facts.figures.CH2[6]),
         ['5', '101325', '101387.5', '101357.5', 'Overrange 1']);
    same('sample: alarm rows', facts.alarms.length, 4);
    same('sample: the first alarm as the text shows it', facts.alarms[0],
         [textAlarms[1].slice(0, 24), 'ALARM1', '1', 'Door\u240dopen']);
    // The chart's own time, drawn by the page's script: the logger's clock, not the zone's.
    const marker = Date.UTC(2026, 11, 1, 8, 10, 0) / 1000;
    const near = await nearAlarm(facts.page, 0, marker);
    same('sample: the chart shows the alarm at the text\'s time', near.slice(0, 19), textAlarms[1].slice(0, 19));
    check('sample: the marker names its alarm', near.endsWith('ALARM1 on: Door\ropen'), near);
    same('sample: the logger\'s clock names no clock', facts.clocks, []);
    await facts.page.close();

    // The sample in each clock (--time): the figures' and alarms' times as the text shows them in
    // that clock, the chart's alarm marker at that time, and the clock named on each area.
    const clocks = [
      { clock: 'offset', named: 'Times in the logger\'s clock, UTC+01:00', alarmHour: 8 },
      { clock: 'utc', named: 'Times in UTC (the logger\'s clock at UTC+01:00)', alarmHour: 7 },
    ];
    for (const c of clocks) {
      const option = '--time=' + c.clock;
      const inClock = await open(browser, 'sample-' + c.clock + '-page', writePage('sample-' + c.clock, sample, [option]), false);
      drewEveryChart('sample ' + option, inClock);
      const data = run([option, '-d', sample]).split('\n');
      const alarms = run([option, '-a', sample]).split('\n');
      same('sample ' + option + ': Temp first and last as the text shows them', inClock.figures.CH1.slice(4, 6),
           [data[1].slice(0, 24), data[6].slice(0, 24)]);
      same('sample ' + option + ': the first alarm as the text shows it', inClock.alarms[0].slice(0, 2),
           [alarms[1].slice(0, 24), 'ALARM1']);
      check('sample ' + option + ': every area names the clock',
            inClock.clocks.length === 3 && inClock.clocks.every(t => t === c.named), JSON.stringify(inClock.clocks));
      const at = Date.UTC(2026, 11, 1, c.alarmHour, 10, 0) / 1000;
      const shown = await nearAlarm(inClock.page, 0, at);
      same('sample ' + option + ': the chart shows the alarm at the text\'s time', shown.slice(0, 19), alarms[1].slice(0, 19));
      await inClock.page.close();
    }

    // A damaged file: the diagnostics first, with the text's words, values and positions.
    const damaged = path.join(out, 'damaged.kwz');
    const broken = await open(browser, 'damaged-page', writePage('damaged', damaged), true);
    drewEveryChart('damaged', broken);
    // The text's lines of the same diagnostics, and where its DATA area's records lie.
    const text = run(['-v', damaged]);
    const line = re => { const m = text.match(re); return m === null ? [] : m.slice(1); };
    const [prefixValue, prefixAt] = line(/\?([0-9a-f]+) Bad record prefix \(at (0x[0-9a-f]+)\)/);
    const [datapointValue] = line(/\?([0-9a-f]+) Bad datapoint prefix/);
    const [ringWords, ringAt] = line(/\? (ALRM record indexes .*) \(at (0x[0-9a-f]+)\)/);
    const [endWords, endAt] = line(/\? (File ends before the end of QZQZ #1) \(at (0x[0-9a-f]+, 0x[0-9a-f]+ bytes missing)\)/);
    const [dataStart] = line(/\nDATA start: 0x([0-9a-f]+)/);
    const tenth = '0x' + (parseInt(dataStart, 16) + 9 * 16).toString(16);
    same('damaged: the diagnostics as the text has them', broken.problems, [
      ['Bad record prefix', prefixValue, prefixAt],
      ['Bad datapoint prefix', datapointValue, tenth],
      [ringWords, '', ringAt],
      [endWords, '', endAt],
    ]);
    check('damaged: diagnostics before the headers', broken.problemsFirst);
    same('damaged: records with a value', broken.figures.CH1[0], '38');
    await broken.page.close();

    // A hostile file: its texts are text nodes; no element came from them.
    const hostile = await open(browser, 'hostile-page', writePage('hostile', path.join(out, 'hostile.kwz')), true);
    drewEveryChart('hostile', hostile);
    check('hostile: no element from the file\'s texts',
          !hostile.elements.some(t => ['svg', 'img', 'b', 'i'].includes(t)), hostile.elements.join(' '));
    same('hostile: the channel name and units as text', hostile.headings[0], '<svg onload=alert(1)> (<b>m</b>) CH1');
    same('hostile: the alarm text as text', hostile.alarms[0][3], '</script><img src=x onerror=alert(2)>');
    same('hostile: the job name as text', hostile.job, '<i>job</i>');
    const hover = await nearAlarm(hostile.page, 0, Date.UTC(2026, 11, 1, 8, 0, 5) / 1000);
    check('hostile: the marker\'s text as text', hover.endsWith(': </script><img src=x onerror=alert(2)>'), hover);
    const after = await hostile.page.evaluate(() => document.querySelectorAll('svg, img').length);
    same('hostile: still no element after the marker showed', after, 0);
    await hostile.page.close();

    // 1,000,000 records: a page of bounded size, drawn, with every record counted.
    const millionFile = path.join(out, 'million.kwz');
    const millionPage = writePage('million', millionFile);
    const size = fs.statSync(millionPage).size;
    check('million: the page is under 2 MB', size < 2000000, String(size));
    const million = await open(browser, 'million-page', millionPage, true);
    drewEveryChart('million', million);
    same('million: three charts', million.charts, 3);
    same('million: Pressure figures', [million.figures.CH1[0], million.figures.CH1[2], million.figures.CH1[6]],
         ['999000', '50', 'Overrange 1000']);
    same('million: durations in seconds', million.figures.CH3.slice(0, 3), ['1000000', '0', '999999']);
    same('million: alarm rows', million.alarms.length, 20);
    console.log('million: page of ' + size + ' bytes opened and drawn in ' + million.ms + ' ms');
    await million.page.close();
  } finally {
    await browser.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
  console.log(passed + ' passed, ' + failed + ' failed');
  process.exit(failed === 0 ? 0 : 1);
}

main().catch(e => {
  console.log('FAILED: ' + (e && e.stack ? e.stack : e));
  console.log(passed + ' passed, ' + (failed + 1) + ' failed');
  process.exit(1);
});
