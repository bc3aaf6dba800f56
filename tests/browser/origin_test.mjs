// Another web page may not spend the stored review key nor run the model: pages served from
// other local ports (and a page opened from a file) try the service's fetches in headless
// Chromium and are refused with HTTP 403 and the error reply; the service's own page and an
// origin listed in ZERAFIN_ORIGINS are served. The fake engine and the fake cloud show that
// nothing of a refused request reached them.
//   node origin_test.mjs BUILD_DIR     (ZERAFIN_CHROMIUM_EXE: the Chromium executable)
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { Harness, SERVICE, check, freePort, runTest, waitForPort } from './harness.mjs';

const h = new Harness(process.argv[2]);
const article = '据统计，2023年该市新增绿地120公顷，同比增长15%。\n\n市民满意度达到了九成以上，公园数量增加到86个。';

// A plain page on an ephemeral local port; its origin is that port's.
function sitePage() {
  return new Promise((resolve) => {
    const server = http.createServer((req, res) => {
      res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
      res.end('<!doctype html><meta charset="utf-8"><title>另一个网站</title><p>另一个网站</p>');
    });
    server.listen(0, '127.0.0.1', () => resolve({ server, origin: 'http://127.0.0.1:' + server.address().port }));
  });
}

// The fetches another page would try, each as the browser sends it (the JSON ones after a
// preflight, the text/plain ones without).
const fetches = [
  ['POST', '/api/rewrite', 'application/json', { content: article, skip_review: true }],
  ['POST', '/api/rewrite', 'text/plain', { content: article, skip_review: true }],
  ['POST', '/api/rewrite/stream', 'application/json', { content: article, rid: 'foreign-run-1', skip_review: true }],
  ['POST', '/api/review', 'text/plain', { content: article, deai: article }],
  ['POST', '/api/review', 'application/json', { content: article, deai: article }],
  ['POST', '/api/cancel', 'application/json', { rid: 'foreign-run-1' }],
  ['GET', '/api/claude/config', null, null],
];

// Runs the fetches in the page; each gives its status and body, or the fetch's failure.
function tryAll(page, list) {
  return page.evaluate(async ([service, list]) => {
    const out = [];
    for (const [method, route, type, body] of list) {
      try {
        const init = { method };
        if (body) { init.headers = { 'Content-Type': type }; init.body = JSON.stringify(body); }
        const res = await fetch(service + route, init);
        out.push({ status: res.status, body: await res.text() });
      } catch (e) {
        out.push({ status: 0, body: 'fetch failed: ' + e });
      }
    }
    return out;
  }, [SERVICE, list]);
}

const what = (f) => `${f[0]} ${f[1]}${f[2] ? ' (' + f[2] + ')' : ''}`;

function refused(results, from) {
  const wrong = [];
  results.forEach((r, i) => {
    let reply = null;
    try { reply = JSON.parse(r.body); } catch (_) { /* not JSON */ }
    const errorReply = reply && reply.success === false && typeof reply.error === 'string' && reply.error.length > 0 &&
                       Object.keys(reply).sort().join() === 'error,success';
    if (r.status !== 403 || !errorReply) wrong.push(`${what(fetches[i])}: ${r.status} ${r.body.slice(0, 80)}`);
  });
  check(!wrong.length, `not refused from ${from}:\n       ` + wrong.join('\n       '));
}

let browser, site, listed, cloudRecord;
const nothingSent = () => {
  check(h.completions().length === 0, `the engine got ${h.completions().length} completion(s) from refused requests`);
  const record = fs.existsSync(cloudRecord) ? fs.readFileSync(cloudRecord, 'utf8').trim() : '';
  check(record === '', 'the cloud review was called: ' + record.slice(0, 200));
};

const cases = [
  ['a page from another local port is refused on every route', async () => {
    const page = await (await browser.newContext()).newPage();
    await page.goto(site.origin + '/');
    refused(await tryAll(page, fetches), site.origin);
    nothingSent();
  }],
  ['a page opened from a file (Origin: null) is refused', async () => {
    const file = path.join(h.root, 'page.html');
    fs.writeFileSync(file, '<!doctype html><meta charset="utf-8"><p>本地文件</p>');
    const page = await (await browser.newContext()).newPage();
    await page.goto('file://' + file);
    refused(await tryAll(page, fetches), 'a file');
    nothingSent();
  }],
  ['the service\'s own page and a listed origin are served', async () => {
    for (const origin of [SERVICE, 'http://localhost:5001', listed.origin]) {
      const page = await (await browser.newContext()).newPage();
      await page.goto(origin + '/');
      const [config, cancel] = await tryAll(page, [fetches[6], fetches[5]]);
      check(config.status === 200 && JSON.parse(config.body).hasKey === true, `config from ${origin}: ${config.status} ${config.body}`);
      check(cancel.status === 200 && JSON.parse(cancel.body).success === true, `cancel from ${origin}: ${cancel.status} ${cancel.body}`);
    }
  }],
];

await runTest(h, async (run) => {
  await h.freePorts();
  await h.startFake({});
  site = await sitePage();
  listed = await sitePage();
  // The fake cloud review and a stored key that a refused review must not spend.
  cloudRecord = path.join(h.root, 'cloud_requests.jsonl');
  const script = path.join(h.root, 'cloud_script.json');
  fs.writeFileSync(script, JSON.stringify([{ content: '校对后的文章。' }]));
  const cloudPort = await freePort();
  h.start('cloud', [path.join(h.build, 'tests', 'fake_cloud'), '--port', String(cloudPort), '--script', script, '--record', cloudRecord]);
  check(await waitForPort(cloudPort, 10), 'fake cloud did not start:\n' + h.log('cloud'));
  fs.writeFileSync(path.join(h.prog, 'claude_config.json'),
    JSON.stringify({ claude_key: 'sk-browser-origin-key', claude_url: `http://127.0.0.1:${cloudPort}/v1/chat/completions` }, null, 2),
    { mode: 0o600 });
  await h.startService({ ZERAFIN_ORIGINS: listed.origin });
  browser = await h.browser();
  await run(cases);
}, {
  kind: 'origin',
  passed: () => 'browser origin test passed',
  cleanup: () => { for (const s of [site, listed]) if (s) s.server.close(); },
});
