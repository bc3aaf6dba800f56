// What the browser tests share: the real service and the fakes started from the build
// directory (each stopped by its process id), the fake inference server's behaviour and
// request log, headless Chromium, and a small assertion helper.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';

export const SERVICE = 'http://127.0.0.1:5001';

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// A promise awaited later: its failure must not end the process before it is awaited.
export const later = (p) => { p.catch(() => {}); return p; };

export class Failure extends Error {}
export function check(ok, msg) { if (!ok) throw new Failure(msg); }

function connects(port) {
  return new Promise((resolve) => {
    const s = net.connect({ host: '127.0.0.1', port });
    s.once('connect', () => { s.destroy(); resolve(true); });
    s.once('error', () => resolve(false));
  });
}

// A port nobody listens on now.
export function freePort() {
  return new Promise((resolve) => {
    const srv = net.createServer();
    srv.listen(0, '127.0.0.1', () => { const { port } = srv.address(); srv.close(() => resolve(port)); });
  });
}

export async function waitForPort(port, seconds) { return waitUntil(() => connects(port), seconds); }

// Whether `pred` came true within `seconds`, asking it every 100 ms.
export async function waitUntil(pred, seconds) {
  const end = Date.now() + seconds * 1000;
  for (;;) {
    if (await pred()) return true;
    if (Date.now() > end) return false;
    await sleep(100);
  }
}

export class Harness {
  constructor(build) {
    this.build = path.resolve(build);
    this.root = fs.mkdtempSync(path.join(os.tmpdir(), 'zerafin-browser-'));
    // The program directory two levels down, so no engine directory is found above it.
    this.prog = path.join(this.root, 'a', 'prog');
    this.engine = path.join(this.root, 'engine');
    fs.mkdirSync(this.prog, { recursive: true });
    fs.mkdirSync(this.engine, { recursive: true });
    this.children = new Map();  // name -> child process
    // Whatever way this process ends, the processes it started end with it.
    process.on('exit', () => {
      for (const c of this.children.values()) try { process.kill(c.pid, 'SIGKILL'); } catch (_) { /* gone */ }
      fs.rmSync(this.root, { recursive: true, force: true });
    });
    for (const sig of ['SIGINT', 'SIGTERM', 'SIGHUP']) process.on(sig, () => process.exit(1));
    this.artefacts = path.join(this.build, 'browser-artefacts');
    fs.mkdirSync(this.artefacts, { recursive: true });
  }

  async freePorts() {
    const ok = await waitUntil(async () => !(await connects(5001)) && !(await connects(5002)), 30);
    check(ok, 'ports 5001/5002 stay taken');
  }

  start(name, argv, opts) {
    const out = fs.openSync(path.join(this.root, name + '.log'), 'a');
    const child = spawn(argv[0], argv.slice(1), { ...opts, stdio: ['ignore', out, out] });
    fs.closeSync(out);
    child.on('error', (e) => fs.appendFileSync(path.join(this.root, name + '.log'), 'cannot start: ' + e.message + '\n'));
    this.children.set(name, child);
    return child;
  }

  log(name) {
    try { return fs.readFileSync(path.join(this.root, name + '.log'), 'utf8'); } catch (_) { return ''; }
  }

  async stop(name) {
    const child = this.children.get(name);
    if (!child) return;
    this.children.delete(name);
    if (child.exitCode === null && child.signalCode === null) {
      const gone = new Promise((r) => child.once('exit', r));
      process.kill(child.pid, 'SIGTERM');
      await Promise.race([gone, sleep(5000)]);
      if (child.exitCode === null && child.signalCode === null) process.kill(child.pid, 'SIGKILL');
    }
  }

  // The fake inference server on the engine port; its behaviour is reread at every request,
  // so setFake changes it between runs.
  async startFake(config) {
    this.setFake(config);
    this.start('fake', [path.join(this.build, 'tests', 'fake_llama'), '-m', 'm.gguf', '--host', '127.0.0.1',
                        '--port', '5002', '-c', '8192', '-ngl', '0', '-np', '1'], { cwd: this.engine });
    check(await waitUntil(() => connects(5002), 10), 'fake inference server did not start:\n' + this.log('fake'));
  }

  setFake(config) {
    fs.writeFileSync(path.join(this.engine, 'fake_llama.json'), JSON.stringify(config));
  }

  // How many completions the fake is done with (answered, reset, or left by their client).
  finishedCompletions() {
    try {
      return fs.readFileSync(path.join(this.engine, 'fake_llama_finished.log'), 'utf8').split('\n').filter(Boolean).length;
    } catch (_) { return 0; }
  }

  // Completion requests the fake has received so far, each with its parsed body.
  completions() {
    let text = '';
    try { text = fs.readFileSync(path.join(this.engine, 'fake_llama_requests.log'), 'utf8'); } catch (_) { return []; }
    return text.split('\n').filter(Boolean).map((l) => JSON.parse(l))
      .filter((r) => r.path === '/completion').map((r) => ({ ...r, json: JSON.parse(r.body) }));
  }

  // The service from a fresh copy in the program directory; `env` on top of a clean one.
  async startService(env = {}) {
    for (const f of ['zerafin', 'webui.html']) fs.copyFileSync(path.join(this.build, f), path.join(this.prog, f));
    fs.chmodSync(path.join(this.prog, 'zerafin'), 0o755);
    // The port is free before the start, so whoever listens on it once it connects is this service.
    check(!(await connects(5001)), 'port 5001 is taken before the service starts');
    const base = { ...process.env };
    for (const k of ['ZERAFIN_FULL_MODEL', 'ZERAFIN_SERIAL', 'ZERAFIN_DRIVE_C', 'ZERAFIN_DRIVE_D', 'ZERAFIN_ORIGINS']) delete base[k];
    base.ZERAFIN_CLAUDE_URL = 'http://127.0.0.1:9/v1/chat/completions';
    const child = this.start('service', [path.join(this.prog, 'zerafin')], { cwd: this.prog, env: { ...base, ...env } });
    check(await waitUntil(async () => child.exitCode !== null || await connects(5001), 20),
          'service did not start:\n' + this.log('service'));
    check(child.exitCode === null, 'the service exited:\n' + this.log('service'));
  }

  async stopService() {
    await this.stop('service');
    check(await waitUntil(async () => !(await connects(5001)), 10), 'service port stays taken');
  }

  async browser() {
    this.chrome = await chromium.launch({
      executablePath: process.env.ZERAFIN_CHROMIUM_EXE, headless: true,
      args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
             '--disable-component-update', '--disable-sync'],
    });
    return this.chrome;
  }

  shot(page, name) {
    const file = path.join(this.artefacts, name + '.png');
    return page.screenshot({ path: file, fullPage: true }).then(() => file);
  }

  async close() {
    if (this.chrome) await this.chrome.close().catch(() => {});
    for (const name of [...this.children.keys()]) await this.stop(name);
    fs.rmSync(this.root, { recursive: true, force: true });
  }
}

// Runs the named cases in order; prints one line per case and the logs of a failure.
export async function runCases(h, cases) {
  let failed = 0;
  for (const [name, fn] of cases) {
    const t0 = Date.now();
    try {
      await fn();
      console.log(`ok   ${name} (${((Date.now() - t0) / 1000).toFixed(1)} s)`);
    } catch (e) {
      failed++;
      console.log(`FAIL ${name}: ${e instanceof Failure ? e.message : e.stack}`);
      console.log('--- service log (tail)\n' + h.log('service').split('\n').slice(-30).join('\n'));
    }
  }
  return failed;
}

// Runs a test program's body, which hands its lists of cases to `run` (runCases), then closes
// what was started (`cleanup` first, then the harness), prints how many cases failed or the
// line `passed()` gives, and exits 1 when a case or the set-up failed. A set-up that throws
// counts as one failure.
export async function runTest(h, body, { kind = 'browser', passed, cleanup = () => {} }) {
  let failed = 0;
  try {
    await body(async (cases) => { failed += await runCases(h, cases); });
  } catch (e) {
    console.log('FAIL set-up: ' + e.message);
    failed++;
  } finally {
    cleanup();
    await h.close();
  }
  console.log(failed ? `${failed} ${kind} case(s) failed` : passed());
  process.exit(failed ? 1 : 0);
}
