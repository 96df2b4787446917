// The page's own script: draws every DATA area's charts from the area's data block, one chart
// per numeric channel on one time axis shared by the area (zoom one, and the others follow),
// with the file's alarms marked on it. Times are the logger's clock as stored: the chart shows
// them in UTC, which applies no zone, whatever the viewer's. When every chart has drawn, the
// body gets data-ready="true".
(function () {
  'use strict';

  const colours = ['#1f6fb4', '#c4511a', '#2e8b57', '#8b3a9c', '#b8860b', '#2f4f4f', '#c0306a', '#4b6cb7'];

  function pad(n, width) {
    return String(n).padStart(width, '0');
  }

  // Seconds since 1970 as "YYYY/MM/DD HH:MM:SS", in UTC (the logger's own clock).
  function timeText(seconds) {
    const d = new Date(Math.round(seconds * 1000));
    return d.getUTCFullYear() + '/' + pad(d.getUTCMonth() + 1, 2) + '/' + pad(d.getUTCDate(), 2) + ' ' +
      pad(d.getUTCHours(), 2) + ':' + pad(d.getUTCMinutes(), 2) + ':' + pad(d.getUTCSeconds(), 2);
  }

  // The time axis's labels, in UTC: the time of day to the precision of the step, and the date
  // under the first label and wherever the day changes; whole dates for steps of a day or more.
  function axisLabels(u, splits, axis, space, step) {
    let day = '';
    return splits.map(v => {
      if (v === null || v === undefined) return '';
      const t = timeText(v);
      const date = t.slice(0, 10);
      if (step >= 86400) return date;
      const clock = step < 60 ? t.slice(11, 19) : t.slice(11, 16);
      const label = date === day ? clock : clock + '\n' + date;
      day = date;
      return label;
    });
  }

  function readBlock(id) {
    const block = document.getElementById(id);
    return block === null ? null : JSON.parse(block.textContent);
  }

  // Vertical lines at the alarms: on (a transition other than 0) solid red, off dashed blue.
  function drawAlarms(u, alarms) {
    const ctx = u.ctx;
    const box = u.bbox;
    ctx.save();
    ctx.lineWidth = Math.max(1, devicePixelRatio);
    for (const a of alarms) {
      const x = Math.round(u.valToPos(a[0], 'x', true));
      if (x < box.left || x > box.left + box.width) continue;
      const on = a[2] !== 0;
      ctx.strokeStyle = on ? '#d32f2f' : '#1565c0';
      ctx.setLineDash(on ? [] : [5 * devicePixelRatio, 4 * devicePixelRatio]);
      ctx.beginPath();
      ctx.moveTo(x, box.top);
      ctx.lineTo(x, box.top + box.height);
      ctx.stroke();
    }
    ctx.restore();
  }

  // The alarm nearest the cursor within a few pixels, as text under the chart.
  function showNearAlarm(u, alarms, line) {
    const left = u.cursor.left;
    let text = '';
    if (left !== undefined && left >= 0) {
      let best = 6;
      for (const a of alarms) {
        const distance = Math.abs(u.valToPos(a[0], 'x') - left);
        if (distance < best) {
          best = distance;
          text = timeText(a[0]) + '  ALARM' + a[1] + ' ' + (a[2] !== 0 ? 'on' : 'off') + ': ' + a[3];
        }
      }
    }
    line.textContent = text;
  }

  // Every chart and its place, also for the browser test, which reads the charts through it.
  const charts = [];
  window.dumpKwzCharts = charts;
  let toDraw = 0;
  let drawn = 0;

  function markReady() {
    document.body.setAttribute('data-charts', String(charts.length));
    requestAnimationFrame(() => document.body.setAttribute('data-ready', 'true'));
  }

  function firstDraw(u) {
    if (u.kwzDrawn) return;
    u.kwzDrawn = true;
    drawn += 1;
    if (drawn === toDraw) markReady();
  }

  function areaCharts(block) {
    const area = JSON.parse(block.textContent);
    const alarms = readBlock('alarms-' + area.file) || [];
    const group = [];
    let syncing = false;
    function follow(u, key) {
      if (key !== 'x' || syncing || group.length < 2) return;
      syncing = true;
      for (const other of group) {
        if (other !== u) other.setScale('x', { min: u.scales.x.min, max: u.scales.x.max });
      }
      syncing = false;
    }
    for (const s of area.series) {
      const place = document.getElementById('chart-' + area.id + '-' + s.c);
      if (place === null) continue;
      const hover = place.parentNode.querySelector('.alarm-near');
      const colour = colours[s.c % colours.length];
      const options = {
        width: Math.max(320, place.clientWidth || 800),
        height: 220,
        tzDate: ts => uPlot.tzDate(new Date(ts * 1000), 'Etc/UTC'),
        cursor: { sync: { key: 'area-' + area.id } },
        legend: { live: true },
        scales: { x: { time: true } },
        series: [
          { label: 'time', value: (u, v) => (v === null || v === undefined ? '' : timeText(v)) },
          { label: 'min', stroke: colour, width: 1 },
          { label: 'max', stroke: colour, width: 1 },
        ],
        bands: [{ series: [2, 1], fill: colour + '33' }],
        axes: [{ values: axisLabels, space: 80 }, { size: 84 }],
        hooks: {
          draw: [u => { drawAlarms(u, alarms); firstDraw(u); }],
          setScale: [follow],
          setCursor: [u => { if (hover !== null) showNearAlarm(u, alarms, hover); }],
        },
      };
      toDraw += 1;
      try {
        const chart = new uPlot(options, [area.x, s.min, s.max], place);
        group.push(chart);
        charts.push({ chart, place });
      } catch (e) {
        toDraw -= 1;
        console.error('chart ' + area.id + '-' + s.c + ': ' + e);
      }
    }
  }

  function start() {
    for (const block of document.querySelectorAll('script.area-data')) areaCharts(block);
    if (toDraw === 0 || drawn === toDraw) markReady();
    window.addEventListener('resize', () => {
      for (const c of charts) c.chart.setSize({ width: Math.max(320, c.place.clientWidth || 800), height: 220 });
    });
  }

  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', start);
  } else {
    start();
  }
})();
