// An independent FINS/UDP client (the npm package omron-fins) against finsim:
// every memory area it can address, in CS mode and in CV mode, is written and
// read back, word and bit; then fill, multiple read, transfer, an address past
// an area's end, controller status, controller data and clock.
// Prints one line per check and exits 0 only when all passed.
'use strict';
const fins = require('omron-fins');

const port = Number(process.argv[2]);
let failures = 0;
const check = (what, good, detail) => {
  console.log((good ? 'ok   ' : 'FAIL ') + what + (good ? '' : ' ' + JSON.stringify(detail)));
  if (!good) failures += 1;
};

const connect = (mode, node) => new Promise((resolve, reject) => {
  const client = fins.FinsClient(port, '127.0.0.1', {
    protocol: 'udp', timeout: 2000, MODE: mode, DNA: 1, DA1: node, DA2: 0, SNA: 0, SA1: 33, SA2: 0,
  });
  client.on('error', (e) => reject(e));
  client.on('open', () => setImmediate(() => resolve(client)));
});

// A command with its callback last, as a promise of the reply.
const call = (client, fn, ...args) => new Promise((resolve, reject) => {
  client[fn](...args, (err, msg) => {
    if (err) return reject(err);
    if (!msg || msg.timeout) return reject(new Error(fn + ' timed out'));
    return resolve(msg.response);
  });
});
const good = (r) => r && r.endCode === '0000';

async function wordRoundTrip(client, mode, address, value) {
  const w = await call(client, 'write', address, [value]);
  const r = await call(client, 'read', address, 1);
  check(`${mode} ${address} = ${value}`, good(w) && good(r) && r.values[0] === value, { w: w.endCode, r });
}

async function bitRoundTrip(client, mode, address) {
  const results = [];
  for (const bit of [1, 0, 1]) {
    const w = await call(client, 'write', address, [bit]);
    const r = await call(client, 'read', address, 1);
    results.push(good(w) && good(r) && r.values[0] === bit);
  }
  check(`${mode} ${address} set, cleared, set`, results.every((x) => x), results);
}

const csWordAreas = ['CIO100', 'W10', 'H10', 'A100', 'D100', 'T10', 'C10', 'EM100', 'DR3', 'IR2',
  ...['0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B', 'C'].map((b) => `E${b}_100`)];
const csBitAreas = ['CIO100.3', 'W11.15', 'H10.0', 'A100.7', 'D200.5', 'T20.x', 'C20.x', 'EM200.2',
  ...['0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B', 'C'].map((b) => `E${b}_200.4`)];
const cvWordAreas = ['CIO300', 'A300', 'D300', 'T30', 'C30', 'EM300', 'DR0',
  ...['0', '1', '2', '3', '4', '5', '6', '7'].map((b) => `E${b}_300`)];
const cvBitAreas = ['CIO400.9', 'A400.1', 'T40.x', 'C40.x'];

async function everyArea(cs, cv) {
  for (const [k, a] of csWordAreas.entries()) await wordRoundTrip(cs, 'CS', a, 1000 + k);
  for (const a of csBitAreas) await bitRoundTrip(cs, 'CS', a);
  for (const [k, a] of cvWordAreas.entries()) await wordRoundTrip(cv, 'CV', a, 2000 + k);
  for (const a of cvBitAreas) await bitRoundTrip(cv, 'CV', a);
  // D and the timers and counters are one memory for both modes.
  for (const a of ['D100', 'T10', 'C10']) {
    const [x, y] = [await call(cs, 'read', a, 1), await call(cv, 'read', a, 1)];
    check(`CS and CV read the same ${a}`, good(x) && good(y) && x.values[0] === y.values[0], [x.values, y.values]);
  }
}

async function memoryCommands(cs) {
  const f = await call(cs, 'fill', 'D500', 77, 5);
  const fr = await call(cs, 'read', 'D500', 5);
  check('fill D500..D504 with 77', good(f) && good(fr) && fr.values.every((v) => v === 77), fr.values);
  const m = await call(cs, 'readMultiple', 'D100,CIO100.3,W10,E0_100');
  check('multiple read of D100, CIO100.3, W10, E0_100', good(m) && m.values.join() === '1004,1,1001,1010', m.values);
  const t = await call(cs, 'transfer', 'D500', 'W20', 5);
  const tr = await call(cs, 'read', 'W20', 5);
  check('transfer D500..D504 to W20..W24', good(t) && good(tr) && tr.values.every((v) => v === 77), tr.values);
  const past = await call(cs, 'read', 'D32767', 2);
  check('reading past the end of D gives 11 04', past.endCode === '1104', past.endCode);
  const outside = await call(cs, 'read', 'W512', 1);
  check('reading from outside W gives 11 03', outside.endCode === '1103', outside.endCode);
}

async function controllerCommands(cs) {
  const s = await call(cs, 'status');
  check('controller status: running, monitor mode', good(s) && s.result.status === 'RUN' && s.result.mode === 'MONITOR',
    s.result);
  const d = await call(cs, 'cpuUnitDataRead');
  check('controller data: model and D words', good(d) && d.result.CPUUnitModel === 'FINSIM' &&
    d.result.AreaData.NoOfDMWords === 32768, d.result && d.result.AreaData);
  const c = await call(cs, 'clockRead');
  const now = new Date();
  check('clock read: this year and a valid date and time', good(c) && c.result.year === now.getFullYear() % 100 &&
    c.result.month >= 1 && c.result.month <= 12 && c.result.day >= 1 && c.result.day <= 31 && c.result.hour < 24 &&
    c.result.minute < 60 && c.result.second < 61 && c.result.day_of_week < 7, c.result);
}

(async () => {
  const cs = await connect('CS', 7);
  const cv = await connect('CV', 7);
  await everyArea(cs, cv);
  await memoryCommands(cs);
  await controllerCommands(cs);
  console.log(failures === 0 ? 'all passed' : `${failures} failed`);
  process.exit(failures === 0 ? 0 : 1);
})().catch((e) => {
  console.error('peer error', e);
  process.exit(2);
});
