// The page in headless Chromium against the real service and the fake inference server:
// the streamed run paragraph by paragraph, the cancel button, failures, the whole-article run,
// copying and the settings panel. Screenshots go to <build>/browser-artefacts.
//   node page_test.mjs BUILD_DIR [GROUP]     (ZERAFIN_CHROMIUM_EXE: the Chromium executable)
import { Harness, SERVICE, check, later, runTest, sleep, waitUntil } from './harness.mjs';
import {
  article, blockOf, copied, lastStream, marks, noErrors, openPage, paras, prepare, rows, runOver,
  rewrites, scripted, shown, streamResult, text,
} from './page_common.mjs';

const h = new Harness(process.argv[2]);

// Whether a completion from number `since` on asked for the paragraph with this mark.
const asked = (mark, since) => h.completions().slice(since).some((r) => r.json.prompt.includes(mark));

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

// A service that went on after a finished generation asks for the next one at once: this long
// after the last completion ended, none has come.
const kAskAgainWithin = 500;

// Once the generation that was running has finished (within `seconds`), and kAskAgainWithin
// after: no completion came since the cancel.
async function noCompletionSince(before, seconds) {
  check(await waitUntil(() => h.finishedCompletions() >= h.completions().length, seconds),
        'the running generation did not finish');
  await sleep(kAskAgainWithin);
  const n = h.completions().length;
  check(n === before, `${n - before} completion(s) started after the cancel`);
}

let context;
let firstRid = null;  // the rid of the first run, which a later run must not reuse

const cases = [
  ['paragraph mode: the first paragraph shows before the last is generated', async () => {
    h.setFake(scripted({ event_delay_ms: 80 }));
    const base = h.completions().length;
    const page = await openPage(context);
    check(await text(page, '#run-mode') === '分段', 'run mode: ' + await text(page, '#run-mode'));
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
    check(/已生成 1 \/ 3 段/.test(await text(page, '#para-count')), 'count: ' + await text(page, '#para-count'));
    check(early.includes('1200') && early.includes('350'), 'first paragraph: ' + early);
    check(await page.$(blockOf(2, 'waiting')), 'the last paragraph is not shown as waiting');

    await runOver(page);
    const streamed = streamResult(await lastStream(page));
    const result = await shown(page);
    check(result === streamed.result, `page result differs from the stream's:\n${result}\n---\n${streamed.result}`);
    check(streamed.status && streamed.status.paragraphs.every((p) => p.source === 'model'), 'status: ' + JSON.stringify(streamed.status));
    // The output number form writes some counts in Chinese numerals.
    for (const n of ['2023', '4.5', '12%']) check(result.includes(n), `number ${n} lost: ${result}`);
    check(result.split('\n\n').length === 3, 'not three paragraphs: ' + result);
    const msg = await text(page, '#message');
    check(msg.includes('改写完成') && msg.includes('3 段都是模型的改写') && msg.includes('已按设置跳过云端校对'), 'message: ' + msg);
    check((await page.getAttribute('#message', 'class')).includes('ok'), 'a good run is not shown green');
    check(await text(page, '#stage') === '已完成', 'stage: ' + await text(page, '#stage'));
    check(await text(page, '#para-count') === '模型改写 3 / 3 段', 'count: ' + await text(page, '#para-count'));
    check(await text(page, '#review-state') === '校对：已跳过', 'review: ' + await text(page, '#review-state'));
    check((await rows(page)).every((r) => !r.mark), 'a model paragraph carries a mark');
    check(/已用时 \d+\.\d 秒/.test(await text(page, '#elapsed')), 'elapsed time not shown');
    check(await copied(page) === result, 'the clipboard does not hold exactly the result');
    check(await page.inputValue('#content') === article, 'the source was changed');
    await h.shot(page, 'page-after-run');
    noErrors(page);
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
    const msg = await text(page, '#message');
    check(msg.includes('已停止改写。') && msg.includes('已收到的内容保留在下方') && msg.endsWith('原文保持不变。'), 'message: ' + msg);
    check(!(await page.isVisible('#cancel')), 'the cancel button stays after the run');
    const kept = await shown(page);
    check(kept.length > 0 && (await page.$(blockOf(0, 'partial'))), 'what arrived before the cancel is gone');
    check((await page.textContent(blockOf(2, 'waiting'))).includes('未生成'), 'unwritten paragraph not marked');
    check(await copied(page) === kept, 'the clipboard does not hold exactly the shown text');
    await h.shot(page, 'page-after-cancel');
    // The generation that was running finishes on its own; nothing may start after it.
    await noCompletionSince(before, 10);
    check(!asked(marks[1], before), 'the second paragraph was asked for after the cancel');
    noErrors(page);
    await page.close();
  }],

  ['engine failure: every paragraph stands in, each is marked, and the run does not end green', async () => {
    h.setFake({ http_500: true });
    const page = await openPage(context);
    await prepare(page);
    await page.click('#run');
    await runOver(page, 60000);
    const msg = await text(page, '#message');
    check(msg.startsWith('推理服务出错：HTTP 500。全部 3 段未经模型改写，用的是本地改写。'), 'message: ' + msg);
    check((await page.getAttribute('#message', 'class')).includes('warn'), 'message kind: ' + await page.getAttribute('#message', 'class'));
    check(!(await page.getAttribute('#stage', 'class')).includes('ok'), 'the stage is green');
    check(!/3 \/ 3 段/.test(await text(page, '#para-count')), 'count: ' + await text(page, '#para-count'));
    const shownRows = await rows(page);
    check(shownRows.length === 3 && shownRows.every((r) => r.cls.includes('standin') && r.mark.includes('未经模型改写')),
          'stand-ins not marked: ' + JSON.stringify(shownRows));
    check(await page.inputValue('#content') === article, 'the source was changed');
    await h.shot(page, 'page-engine-failure');
    noErrors(page);
    await page.close();
  }],

  ['stream failures, error and status events, as the page reads them', async () => {
    const ev = (o) => 'data: ' + JSON.stringify(o) + '\n\n';
    const done = (i, n) => ev({ index: i, total: 2, done: true, orig: paras[i], new: n });
    const status = (paragraphs, review, engine) => ev({ status: { paragraphs, review, engine: engine || { state: 'ok', reason: '' } } });
    const model = { source: 'model', reason: '' };
    const skipped = { state: 'skipped', reason: '已跳过校对' };
    const end = 'data: [DONE]\n\n';
    const table = [
      { name: 'error reply', status: 403, type: 'application/json', body: '{"error":"来源不被允许","success":false}\n',
        message: '改写失败：来源不被允许。原文保持不变。' },
      { name: 'article over the limit', status: 200, type: 'application/json',
        body: '{"error":"文章过长：单次最多 5000 字，本次 5001 字，请分成几部分改写","success":false}\n',
        message: '改写失败：文章过长：单次最多 5000 字，本次 5001 字，请分成几部分改写。原文保持不变。' },
      { name: 'plain HTTP error', status: 502, type: 'text/html', body: '<h1>Bad Gateway</h1>', message: '服务出错（HTTP 502）。' },
      { name: 'connection lost', status: 200, body: ev({ index: 0, total: 2, stream: true, text: '甲乙丙。' }) + done(0, '第一段。'),
        message: '与服务的连接中断。', kept: '第一段。' },
      { name: 'error event, then the connection ends', status: 200, body: done(0, '第一段。') + ev({ error: '模型崩溃', success: false }),
        message: '改写失败：模型崩溃。', kept: '第一段。' },
      { name: 'reviewed text replaces the finished one', status: 200, kind: 'ok',
        body: done(0, '第一段。') + done(1, '第二段。') + ev({ index: 0, total: 2, update: true, new: '校对后的第一段。' }) + end,
        message: '改写完成', kept: '校对后的第一段。\n\n第二段。' },
      { name: 'final article', status: 200, kind: 'ok',
        body: done(0, '第一段。') + done(1, '第二段。') + ev({ final: true, result: '整篇校对后的文章。' }) + end,
        message: '改写完成', kept: '整篇校对后的文章。' },
      { name: 'a stand-in and a failed review', status: 200, kind: 'warn',
        body: done(0, '第一段。') + done(1, '第二段。') +
              status([model, { source: 'local', reason: '数字与原文不符' }], { state: 'failed', reason: '云端校对失败：HTTP 500' }) + end,
        message: '2 段中 1 段是模型的改写。第 2 段未经模型改写，用的是本地改写（数字与原文不符）。', also: '云端校对失败：HTTP 500。',
        kept: '第一段。\n\n第二段。', marks: ['', '未经模型改写 · 本地替代：数字与原文不符'], count: '模型改写 1 / 2 段' },
      { name: 'a repaired paragraph and a review done', status: 200, kind: 'ok',
        body: done(0, '第一段。') + done(1, '第二段。') +
              status([{ source: 'repaired', reason: '数字与原文不符' }, model], { state: 'done', reason: '' }) + end,
        message: '改写完成', also: '2 段都是模型的改写。云端校对已完成。', kept: '第一段。\n\n第二段。',
        marks: ['已修正：数字与原文不符', ''], count: '模型改写 2 / 2 段', review: '校对：已完成' },
      { name: 'the engine missing', status: 200, kind: 'warn',
        body: done(0, '第一段。') + done(1, '第二段。') + ev({ error: '推理服务没有返回任何改写', success: false }) +
              status([{ source: 'local', reason: '未找到推理引擎' }, { source: 'kept', reason: '未找到推理引擎' }], skipped,
                     { state: 'missing', reason: '未找到推理引擎' }) + end,
        message: '未找到推理引擎。下面是本地规则的改写，不是模型的改写。', also: '第 1 段未经模型改写，用的是本地改写。第 2 段保留了原文。',
        kept: '第一段。\n\n第二段。', marks: ['未经模型改写 · 本地替代：未找到推理引擎', '保留原文：未找到推理引擎'], count: '' },
      { name: 'a heading kept on purpose', status: 200, kind: 'ok',
        body: done(0, '标题') + done(1, '第二段。') + status([{ source: 'kept', reason: '标题或短句按原文保留' }, model], skipped) + end,
        message: '改写完成', also: '2 段中 1 段是模型的改写。', kept: '标题\n\n第二段。', marks: ['保留原文：标题或短句按原文保留', ''] },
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
      check(msg.includes(c.message) && (!c.also || msg.includes(c.also)), `${c.name}: message ${msg}`);
      check(c.kind ? cls.includes(c.kind) : cls.includes('error') && msg.endsWith('原文保持不变。'), `${c.name}: message kind ${cls}`);
      check(await shown(page) === (c.kept || ''), `${c.name}: result ${await shown(page)}`);
      if (c.marks) {
        const got = (await rows(page)).map((r) => r.mark);
        check(JSON.stringify(got) === JSON.stringify(c.marks), `${c.name}: marks ${JSON.stringify(got)}`);
      }
      if ('count' in c) check(await text(page, '#para-count') === c.count, `${c.name}: count ${await text(page, '#para-count')}`);
      if (c.review) check(await text(page, '#review-state') === c.review, `${c.name}: review ${await text(page, '#review-state')}`);
      check(await page.inputValue('#content') === article, `${c.name}: the source was changed`);
    }
    // The refused fetches show as console errors here, so only script errors count.
    check(!page.errors.filter((e) => !e.startsWith('console:')).length, 'page errors: ' + page.errors.join('; '));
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
    check(msg.includes('连接中断') && msg.endsWith('原文保持不变。'), 'message: ' + msg);
    check(await text(page, '#stage') === '失败', 'stage: ' + await text(page, '#stage'));
    check((await shown(page)).length > 0, 'what arrived before the loss is gone');
    check(await page.inputValue('#content') === article, 'the source was changed');
    await h.shot(page, 'page-connection-lost');
    check(!page.errors.filter((e) => !e.startsWith('console:')).length, 'page errors: ' + page.errors.join('; '));
    await page.close();
  }],
];

// Whole-article mode: one final event; then copying and the settings panel.
const wholeCases = [
  ['whole-article mode: the final event fills the result; copy', async () => {
    // The whole article's prompt (where two paragraphs meet) gets the whole rewrite; a
    // paragraph asked for alone, its own.
    h.setFake(scripted({ replies: [{ match: paras[0].slice(-4) + '\n\n' + paras[1].slice(0, 3), reply: rewrites.join('\n\n') },
                                   ...scripted().replies] }));
    const page = await openPage(context);
    check(/CPU|GPU/.test(await text(page, '#status-mode')), 'engine mode not shown');
    check(await text(page, '#run-mode') === '整篇', 'run mode: ' + await text(page, '#run-mode'));
    // Whole-article mode keeps 5,000 characters, said with the paragraph road's limit when named.
    const st = await page.evaluate(async () => (await fetch('/api/status')).json());
    const named = st.articleLimit ?? (st.limits && st.limits.whole);
    check(await text(page, '#limit-note') === (named
      ? `当前为整篇模式，单次最多 5000 字（分段模式最多 ${(st.limits && st.limits.paragraph) || 20000} 字）。` : '单次最多 5000 字。'),
          'limits: ' + await text(page, '#limit-note'));
    await page.fill('#content', '长'.repeat(5001));
    check(await text(page, '#count') === '5001 / 5000 字' && await page.isDisabled('#run'), 'over the limit: ' + await text(page, '#count'));
    await prepare(page);
    check(await text(page, '#count') === `${Array.from(article).length} / 5000 字` && !(await page.isDisabled('#run')),
          'count: ' + await text(page, '#count'));
    await page.click('#run');
    await runOver(page);
    const streamed = streamResult(await lastStream(page));
    const result = await shown(page);
    check(result === streamed.result && result.trim(), `page result differs from the stream's:\n${result}\n---\n${streamed.result}`);
    for (const n of ['2023', '1200', '350', '4.5', '80', '12%', '3000']) check(result.includes(n), `number ${n} lost: ${result}`);
    const msg = await text(page, '#message');
    check(msg.includes('改写完成') && msg.includes('3 段都是模型的改写'), 'message: ' + msg);
    check((await page.getAttribute('#message', 'class')).includes('ok'), 'a good run is not shown green');
    check(!/已生成|完成 \d/.test(await text(page, '#para-count')), 'a generation count in whole-article mode');
    check(await copied(page) === result, 'the clipboard does not hold exactly the result');
    await h.shot(page, 'page-whole-article');
    noErrors(page);
    await page.close();
  }],

  ['settings: Enter saves, the review line must be a web address, a stale note goes, the key is never shown', async () => {
    const page = await openPage(context);
    const posts = [];
    page.on('request', (r) => { if (r.url().endsWith('/api/claude/config') && r.method() === 'POST') posts.push(r.postData()); });
    await page.click('#settings summary');
    check((await text(page, '#settings')).includes('云端校对会把原文和改写结果发送到这里配置的校对服务。'), 'no word of where the article goes');

    // Not a web address: the page says so and sends nothing; the route refuses it too.
    await page.fill('#cfg-url', '这不是网址');
    await page.press('#cfg-url', 'Enter');
    await page.waitForFunction(() => document.getElementById('cfg-msg').textContent.includes('不是有效的网址'));
    check(await page.getAttribute('#cfg-url', 'aria-invalid') === 'true', 'the field is not marked invalid');
    check(await page.evaluate(() => document.activeElement.id) === 'cfg-url', 'focus left the bad field');
    check(posts.length === 0, 'a bad review line was sent: ' + posts.join());
    const sentBefore = posts.length;
    const refused = await page.evaluate(async () => (await fetch('/api/claude/config', {
      method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ claude_url: '这不是网址' }) })).json());
    check(refused.success === false && refused.error.includes('不是有效的网址'), 'the route took it: ' + JSON.stringify(refused));

    // A key and a good line, saved with Enter in the key field.
    await page.fill('#cfg-url', 'https://relay.example/v1/chat/completions');
    check(await text(page, '#cfg-msg') === '', 'the error stays after the field changed');
    await page.fill('#cfg-key', 'sk-browser-test-key-123');
    await page.press('#cfg-key', 'Enter');
    await page.waitForFunction(() => document.getElementById('cfg-msg').textContent === '设置已保存。');
    const placeholder = await page.getAttribute('#cfg-key', 'placeholder');
    check(await page.inputValue('#cfg-key') === '' && placeholder.includes('23 位'), 'settings show the key or not its length: ' + placeholder);
    check(await page.inputValue('#cfg-url') === 'https://relay.example/v1/chat/completions', 'the line is not shown back');
    check(!(await page.content()).includes('sk-browser-test-key-123'), 'the stored key is visible in the page');
    check(posts.length === sentBefore + 2 && JSON.parse(posts.at(-1)).claude_key === 'sk-browser-test-key-123', 'posts: ' + posts.join());
    check((await text(page, '#review-plan')).includes('发送到所配置的校对服务'), 'plan: ' + await text(page, '#review-plan'));
    // The note of the save goes as soon as a field changes again.
    await page.selectOption('#cfg-plat', 'relay');
    check(await text(page, '#cfg-msg') === '', 'a stale "saved" stays: ' + await text(page, '#cfg-msg'));
    await h.shot(page, 'page-settings');

    await page.click('#cfg-clear');
    await page.waitForFunction(() => document.getElementById('cfg-msg').textContent === '密钥已清除。');
    check(await page.getAttribute('#cfg-key', 'placeholder') === '未设置', 'the key stays set');
    await page.evaluate(() => fetch('/api/claude/config', { method: 'POST', headers: { 'Content-Type': 'application/json' },
                                                               body: JSON.stringify({ claude_url: '', claude_plat: '' }) }));
    noErrors(page);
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
    check(await waitUntil(() => h.completions().length > 0, 5), 'no completion started');
    await page.waitForSelector('#cancel', { state: 'visible' });
    await noCompletionSince(await stopPromptly(page), 5);
    const msg = await text(page, '#message');
    check(msg === '已停止改写。没有收到改写结果。原文保持不变。', 'message: ' + msg);
    check(await shown(page) === '', 'something shown after a stop that kept nothing');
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

await runTest(h, async (run) => {
  await h.freePorts();
  await h.startFake({});
  const browser = await h.browser();
  context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: SERVICE });
  for (const [env, list] of group) {
    await h.startService(env);
    await run(list);
    await h.stopService();
  }
}, { passed: () => 'browser page test passed; screenshots in ' + h.artefacts });
