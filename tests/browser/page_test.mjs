// The page in headless Chromium against the real service and the fake inference server:
// the streamed run paragraph by paragraph, the cancel button, failures, the whole-article run,
// copying and the settings panel. Screenshots go to <build>/browser-artefacts.
//   node page_test.mjs BUILD_DIR     (ZERAFIN_CHROMIUM_EXE: the Chromium executable)
import { Harness, SERVICE, check, later, runCases, sleep } from './harness.mjs';

const h = new Harness(process.argv[2]);

// The test article and the fake's rewrite of each paragraph (two sentences each, so the
// preview starts before a paragraph ends); `marks` are source phrases that name each
// paragraph in the fake's request log.
const paras = [
  '2023年，这家工厂的年产量达到了1200吨，比上一年多出百分之十五，工人也增加到了350人。',
  '厂长说，新生产线投入了4.5亿元，每天能加工80吨原料，能耗却下降了12%。',
  '到了年底，他们又在城东租下了3000平方米的仓库，准备明年把订单再翻一番。',
];
const article = paras.join('\n\n');
const marks = ['工厂的年产量', '新生产线', '城东租下'];
const rewrites = [
  '到了2023年，工厂一年能产出1200吨。比前一年多了百分之十五，工人也涨到了350人。',
  '照厂长的说法，那条新线花了4.5亿元。一天可以处理80吨原料，能耗反倒降了12%。',
  '年底前后，他们在城东又租了3000平方米的库房。打算来年把订单再往上翻一倍。',
];
const scripted = (extra) => ({ replies: marks.map((m, i) => ({ match: m, reply: rewrites[i] })), piece_len: 3, ...extra });
// Whether a completion from number `since` on asked for the paragraph with this mark.
const asked = (mark, since) => h.completions().slice(since).some((r) => r.json.prompt.includes(mark));

// The result text as the page shows it: its text blocks (not the placeholders) joined by a
// blank line.
const shown = (page) => page.evaluate(() => Array.from(document.querySelectorAll('#result p'))
  .filter((p) => !p.classList.contains('waiting') && !p.classList.contains('failed'))
  .map((p) => p.textContent).join('\n\n'));
const text = (page, sel) => page.textContent(sel);
const runOver = (page, ms = 120000) =>
  page.waitForFunction(() => !document.getElementById('run').disabled, null, { timeout: ms });
const blockOf = (i, cls) => `#result p.${cls}[data-index="${i}"]`;

// The article a stream delivered: each paragraph's last non-empty text from its done and
// update events, or the final event's article.
function streamResult(body) {
  const texts = new Map();
  let final = null, ended = false;
  for (const block of body.split('\n\n')) {
    if (!block.startsWith('data: ')) continue;
    const data = block.slice(6);
    if (data === '[DONE]') { ended = true; continue; }
    const ev = JSON.parse(data);
    if (ev.final) final = ev.result;
    else if ((ev.done || ev.update) && ev.new) texts.set(ev.index, ev.new);
  }
  check(ended, 'the stream did not end with its end marker');
  return final ?? [...texts.keys()].sort((a, b) => a - b).map((i) => texts.get(i)).join('\n\n');
}

// Every streamed reply the page reads is also read, whole and as UTF-8, into
// window.streamBodies (a copy of the stream: the page's own reading is not held up).
function recordStreams() {
  window.streamBodies = [];
  const original = window.fetch;
  window.fetch = async (...args) => {
    const res = await original(...args);
    if (String(args[0]).includes('/api/rewrite/stream') && res.body) {
      const slot = window.streamBodies.push(null) - 1;
      res.clone().text().then((t) => { window.streamBodies[slot] = t; }, () => { window.streamBodies[slot] = ''; });
    }
    return res;
  };
}
async function lastStream(page) {
  await page.waitForFunction(() => window.streamBodies.length && window.streamBodies.at(-1) !== null);
  return page.evaluate(() => window.streamBodies.at(-1));
}

async function openPage(context) {
  const page = await context.newPage();
  await page.addInitScript(recordStreams);
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(String(e)));
  await page.goto(SERVICE + '/');
  await page.waitForFunction(() => !document.getElementById('status-text').textContent.includes('正在连接'));
  return page;
}

async function prepare(page) {
  await page.fill('#content', article);
  await page.check('#skip_review');
  await page.click('label:has(input[value="3"])');
}

// Clicks the stop button: the run must end promptly, marked as stopped. Gives the number of
// completions the fake had received at the click.
async function stopPromptly(page) {
  const before = h.completions().length;
  const t0 = Date.now();
  await page.click('#cancel');
  await runOver(page, 60000);
  const took = Date.now() - t0;
  console.log(`     the run ended ${took} ms after the cancel click`);
  check(took < 2500, `the run ended ${took} ms after the cancel`);
  check(await text(page, '#stage') === '已停止', 'stage: ' + await text(page, '#stage'));
  return before;
}

// After the generation that was running has had `ms` to finish: no completion came since.
async function noCompletionSince(before, ms) {
  await sleep(ms);
  const n = h.completions().length;
  check(n === before, `${n - before} completion(s) started after the cancel`);
}

async function copied(page) {
  await page.click('#copy');
  await page.waitForFunction(() => document.getElementById('copy').textContent === '已复制');
  return page.evaluate(() => navigator.clipboard.readText());
}

let context;
let firstRid = null;  // the rid of the first run, which a later run must not reuse

const cases = [
  ['paragraph mode: the first paragraph shows before the last is generated', async () => {
    h.setFake(scripted({ event_delay_ms: 80 }));
    const base = h.completions().length;
    const page = await openPage(context);
    await prepare(page);
    const sent = later(page.waitForRequest((r) => r.url() === SERVICE + '/api/rewrite/stream'));
    await page.click('#run');
    const body = JSON.parse((await sent).postData());
    check(typeof body.rid === 'string' && body.rid.length >= 16, 'no fresh rid: ' + body.rid);
    firstRid = body.rid;
    check(body.content === article && body.level === 3 && body.skip_review === true, 'request body: ' + JSON.stringify(body));

    await page.waitForSelector(blockOf(0, 'partial'), { timeout: 20000 });
    check(/正在生成第 1 段/.test(await text(page, '#stage')), 'stage while writing: ' + await text(page, '#stage'));
    await h.shot(page, 'page-during-run');
    await page.waitForSelector(blockOf(0, 'done'), { timeout: 20000 });
    const early = await page.textContent(blockOf(0, 'done'));
    check(!asked(marks[2], base), 'the last paragraph was already asked for when the first showed');
    check(/1 \/ 3 段/.test(await text(page, '#para-count')), 'count: ' + await text(page, '#para-count'));
    check(early.includes('1200') && early.includes('350'), 'first paragraph: ' + early);
    check(await page.$(blockOf(2, 'waiting')), 'the last paragraph is not shown as waiting');

    await runOver(page);
    const streamed = streamResult(await lastStream(page));
    const result = await shown(page);
    check(result === streamed, `page result differs from the stream's:\n${result}\n---\n${streamed}`);
    // The output number form writes some counts in Chinese numerals.
    for (const n of ['2023', '4.5', '12%']) check(result.includes(n), `number ${n} lost: ${result}`);
    check(result.split('\n\n').length === 3, 'not three paragraphs: ' + result);
    check((await text(page, '#message')).includes('改写完成'), 'message: ' + await text(page, '#message'));
    check(await text(page, '#stage') === '已完成', 'stage: ' + await text(page, '#stage'));
    check(/3 \/ 3 段/.test(await text(page, '#para-count')), 'count: ' + await text(page, '#para-count'));
    check(/已用时 \d+\.\d 秒/.test(await text(page, '#elapsed')), 'elapsed time not shown');
    check(await copied(page) === result, 'the clipboard does not hold exactly the result');
    check(await page.inputValue('#content') === article, 'the source was changed');
    await h.shot(page, 'page-after-run');
    check(!page.errors.length, 'page errors: ' + page.errors.join('; '));
    await page.close();
  }],

  ['cancel: the stop button ends a slow rewrite promptly and no completion starts after it', async () => {
    // About 6 s per paragraph; the cancel comes in the middle of the first.
    h.setFake(scripted({ event_delay_ms: 400 }));
    const page = await openPage(context);
    await prepare(page);
    const sent = later(page.waitForRequest((r) => r.url() === SERVICE + '/api/rewrite/stream'));
    const cancelSent = later(page.waitForRequest((r) => r.url() === SERVICE + '/api/cancel'));
    await page.click('#run');
    const rid = JSON.parse((await sent).postData()).rid;
    check(rid && rid !== firstRid, 'the run did not get a fresh rid: ' + rid);
    await page.waitForSelector(blockOf(0, 'partial'), { timeout: 20000 });
    check(await page.isVisible('#cancel'), 'no cancel button while running');
    const before = await stopPromptly(page);
    check(JSON.parse((await cancelSent).postData()).rid === rid, 'the cancel named another rid');
    check((await text(page, '#message')).includes('已停止'), 'message: ' + await text(page, '#message'));
    check(!(await page.isVisible('#cancel')), 'the cancel button stays after the run');
    const kept = await shown(page);
    check(kept.length > 0 && (await page.$(blockOf(0, 'partial'))), 'what arrived before the cancel is gone');
    check((await page.textContent(blockOf(2, 'waiting'))).includes('未生成'), 'unwritten paragraph not marked');
    check(await copied(page) === kept, 'the clipboard does not hold exactly the shown text');
    await h.shot(page, 'page-after-cancel');
    // The generation that was running finishes on its own; nothing may start after it.
    await noCompletionSince(before, 6500);
    check(!asked(marks[1], before), 'the second paragraph was asked for after the cancel');
    check(!page.errors.length, 'page errors: ' + page.errors.join('; '));
    await page.close();
  }],

  ['engine failure: the error shows and the source stays', async () => {
    h.setFake({ http_500: true });
    const page = await openPage(context);
    await prepare(page);
    await page.click('#run');
    await runOver(page, 60000);
    const msg = await text(page, '#message');
    check(msg.includes('改写失败') && (await page.getAttribute('#message', 'class')).includes('error'), 'message: ' + msg);
    check(await text(page, '#stage') === '失败', 'stage: ' + await text(page, '#stage'));
    check(await page.inputValue('#content') === article, 'the source was changed');
    await h.shot(page, 'page-engine-failure');
    check(!page.errors.length, 'page errors: ' + page.errors.join('; '));
    await page.close();
  }],

  ['stream failures and review updates, as the page reads them', async () => {
    const ev = (o) => 'data: ' + JSON.stringify(o) + '\n\n';
    const done = (i, n) => ev({ index: i, total: 2, done: true, orig: paras[i], new: n });
    const table = [
      { name: 'error reply', status: 403, type: 'application/json', body: '{"error":"来源不被允许","success":false}\n',
        message: '改写失败：来源不被允许' },
      { name: 'article over the limit', status: 200, type: 'application/json',
        body: '{"error":"文章过长：单次最多 5000 字，本次 5001 字，请分成几部分改写","success":false}\n',
        message: '改写失败：文章过长：单次最多 5000 字' },
      { name: 'plain HTTP error', status: 502, type: 'text/html', body: '<h1>Bad Gateway</h1>', message: '服务出错（HTTP 502）' },
      { name: 'connection lost', status: 200, body: ev({ index: 0, total: 2, stream: true, text: '甲乙丙。' }) + done(0, '第一段。'),
        message: '连接中断', kept: '第一段。' },
      { name: 'error event', status: 200, body: done(0, '第一段。') + ev({ error: '模型崩溃', success: false }),
        message: '改写失败：模型崩溃', kept: '第一段。' },
      { name: 'reviewed text replaces the finished one', status: 200, ok: true,
        body: done(0, '第一段。') + done(1, '第二段。') + ev({ index: 0, total: 2, update: true, new: '校对后的第一段。' }) + 'data: [DONE]\n\n',
        message: '改写完成', kept: '校对后的第一段。\n\n第二段。' },
      { name: 'final article', status: 200, ok: true,
        body: done(0, '第一段。') + done(1, '第二段。') + ev({ final: true, result: '整篇校对后的文章。' }) + 'data: [DONE]\n\n',
        message: '改写完成', kept: '整篇校对后的文章。' },
      { name: 'service unreachable', abort: true, message: '无法连接到本地服务' },
    ];
    const page = await openPage(context);
    await prepare(page);
    for (const c of table) {
      await page.unroute('**/api/rewrite/stream');
      await page.route('**/api/rewrite/stream', (route) => c.abort ? route.abort('connectionrefused')
        : route.fulfill({ status: c.status, contentType: c.type || 'text/event-stream', body: c.body }));
      await page.click('#run');
      await runOver(page, 10000);
      const msg = await text(page, '#message');
      const cls = await page.getAttribute('#message', 'class');
      check(msg.includes(c.message), `${c.name}: message ${msg}`);
      check(c.ok ? cls.includes('ok') : cls.includes('error') && msg.includes('原文保持不变'), `${c.name}: message kind ${cls}`);
      check(await shown(page) === (c.kept || ''), `${c.name}: result ${await shown(page)}`);
      check(await page.inputValue('#content') === article, `${c.name}: the source was changed`);
    }
    check(!page.errors.length, 'page errors: ' + page.errors.join('; '));
    await page.close();
  }],
  ['connection lost: the service going away mid-run shows the error and keeps what arrived', async () => {
    h.setFake(scripted({ event_delay_ms: 200 }));
    const page = await openPage(context);
    await prepare(page);
    await page.click('#run');
    await page.waitForSelector(blockOf(0, 'partial'), { timeout: 20000 });
    await h.stop('service');
    await runOver(page, 10000);
    const msg = await text(page, '#message');
    check(msg.includes('连接中断') && msg.includes('原文保持不变'), 'message: ' + msg);
    check(await text(page, '#stage') === '失败', 'stage: ' + await text(page, '#stage'));
    check((await shown(page)).length > 0, 'what arrived before the loss is gone');
    check(await page.inputValue('#content') === article, 'the source was changed');
    await h.shot(page, 'page-connection-lost');
    check(!page.errors.length, 'page errors: ' + page.errors.join('; '));
    await page.close();
  }],
];

// Whole-article mode: one final event; then copying and the settings panel.
const wholeCases = [
  ['whole-article mode: the final event fills the result; copy and settings', async () => {
    h.setFake({});  // echoes each request's article
    const page = await openPage(context);
    check(/CPU|GPU/.test(await text(page, '#status-mode')), 'engine mode not shown');
    await prepare(page);
    check(/\d+ 字/.test(await text(page, '#count')), 'character count not shown');
    check(!(await text(page, '#count')).includes('上限'), 'a short article shown over the limit');
    await page.fill('#content', '长'.repeat(5001));
    check((await text(page, '#count')).includes('超过单次 5000 字上限'), 'the limit not shown: ' + await text(page, '#count'));
    await prepare(page);
    await page.click('#run');
    await runOver(page);
    const streamed = streamResult(await lastStream(page));
    const result = await shown(page);
    check(result === streamed && result.trim(), `page result differs from the stream's:\n${result}\n---\n${streamed}`);
    for (const n of ['2023', '1200', '350', '4.5', '80', '12%', '3000']) check(result.includes(n), `number ${n} lost: ${result}`);
    check((await text(page, '#message')).includes('改写完成'), 'message: ' + await text(page, '#message'));
    check(await text(page, '#para-count') === '', 'a paragraph count in whole-article mode');
    check(await copied(page) === result, 'the clipboard does not hold exactly the result');

    // The settings panel never shows a stored key.
    await page.click('#settings summary');
    await page.fill('#cfg-key', 'sk-browser-test-key-123');
    await page.click('#cfg-save');
    await page.waitForFunction(() => document.getElementById('cfg-msg').textContent.includes('已保存'));
    const placeholder = await page.getAttribute('#cfg-key', 'placeholder');
    check(await page.inputValue('#cfg-key') === '' && placeholder.includes('23 位'), 'settings show the key or not its length: ' + placeholder);
    check(!(await page.content()).includes('sk-browser-test-key-123'), 'the stored key is visible in the page');
    await h.shot(page, 'page-whole-article');
    check(!page.errors.length, 'page errors: ' + page.errors.join('; '));
    await page.close();
  }],
];

// A cancel in whole-article mode: the service stops between its stages, so the run ends
// promptly and no further completion starts.
const wholeCancelCases = [
  ['whole-article mode: the stop button ends the run promptly and no completion starts after it', async () => {
    h.setFake({ completion_delay_ms: 1500 });  // each whole-article generation takes 1.5 s
    const page = await openPage(context);
    await prepare(page);
    await page.click('#run');
    for (let i = 0; i < 50 && !h.completions().length; i++) await sleep(100);
    check(h.completions().length > 0, 'no completion started');
    await sleep(300);
    await noCompletionSince(await stopPromptly(page), 2000);
    await page.close();
  }],
];

// Groups of cases, each a list of (service environment, cases).
const groups = {
  stream: [[{ ZERAFIN_FULL_MODEL: '0' }, cases], [{}, wholeCases]],
  'whole-cancel': [[{}, wholeCancelCases]],
};
const group = groups[process.argv[3] || 'stream'];
if (!group) { console.log('unknown group ' + process.argv[3]); process.exit(2); }

let failed = 0;
try {
  await h.freePorts();
  await h.startFake({});
  const browser = await h.browser();
  context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: SERVICE });
  for (const [env, list] of group) {
    await h.startService(env);
    failed += await runCases(h, list);
    await h.stopService();
  }
} catch (e) {
  console.log('FAIL set-up: ' + e.message);
  failed++;
} finally {
  await h.close();
}
console.log(failed ? `${failed} browser case(s) failed` : 'browser page test passed; screenshots in ' + h.artefacts);
process.exit(failed ? 1 : 0);
