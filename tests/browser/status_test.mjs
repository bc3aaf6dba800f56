// What the page says really happened, against the real service: a paragraph the fact guard
// replaced, the cloud review done, failed or skipped, the engine dying during a run, and no
// engine at all. Screenshots go to <build>/browser-artefacts.
//   node status_test.mjs BUILD_DIR     (ZERAFIN_CHROMIUM_EXE: the Chromium executable)
import fs from 'node:fs';
import path from 'node:path';
import { Harness, SERVICE, check, freePort, runTest, waitForPort } from './harness.mjs';
import { article, marks, noErrors, openPage, paras, prepare, rewrites, rows, runOver, scripted, shown, text } from './page_common.mjs';

const h = new Harness(process.argv[2]);
let context;
const clouds = {};  // name -> review line of a fake cloud

async function startCloud(name, script) {
  const file = path.join(h.root, name + '_script.json');
  fs.writeFileSync(file, JSON.stringify(script));
  const port = await freePort();
  h.start(name, [path.join(h.build, 'tests', 'fake_cloud'), '--port', String(port), '--script', file,
                 '--record', path.join(h.root, name + '_requests.jsonl')]);
  check(await waitForPort(port, 10), `fake cloud ${name} did not start:\n` + h.log(name));
  clouds[name] = `http://127.0.0.1:${port}/v1/chat/completions`;
}

const saveSettings = (page, body) => page.evaluate(async (b) => (await fetch('/api/claude/config', {
  method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(b) })).json(), body);

// Runs the prepared article to its end; gives the message, its kind and the stage's kind.
async function runToEnd(page) {
  await page.click('#run');
  await runOver(page);
  return { msg: await text(page, '#message'), kind: await page.getAttribute('#message', 'class'),
           stage: await page.getAttribute('#stage', 'class') };
}

// Both columns of a compared paragraph: the source on the left, the result on the right.
async function sideBySide(page, i) {
  return page.evaluate((i) => {
    const d = document.querySelectorAll('#result .para')[i];
    const a = d.querySelector('.src').getBoundingClientRect(), b = d.querySelector('p').getBoundingClientRect();
    return a.width > 0 && a.right <= b.left && a.top < b.bottom && b.top < a.bottom;
  }, i);
}

// The second paragraph's rewrite drops its second sentence and the numbers in it: every answer
// is asked again, and the local rewrite stands in.
const dropsASentence = () => scripted({
  replies: [{ match: marks[1], reply: '照厂长的说法，那条新线花了4.5亿元。' }, ...marks.map((m, i) => ({ match: m, reply: rewrites[i] }))],
  piece_len: 8,
});

const paragraphCases = [
  ['a paragraph whose every answer lost a number is marked with its reason, its source beside it', async () => {
    h.setFake(dropsASentence());
    const page = await openPage(context);
    await prepare(page);
    const { msg, kind, stage } = await runToEnd(page);
    check(msg.includes('3 段中 2 段是模型的改写。第 2 段未经模型改写，用的是本地改写（模型的改写与原文事实不符）。'), 'message: ' + msg);
    check(kind.includes('warn') && !stage.includes('ok'), `a run with a stand-in ends green: ${kind} / ${stage}`);
    check(await text(page, '#para-count') === '模型改写 2 / 3 段', 'count: ' + await text(page, '#para-count'));
    let r = await rows(page);
    check(r[1].cls.includes('standin') && r[1].mark === '未经模型改写 · 本地替代：模型的改写与原文事实不符', 'second paragraph: ' + JSON.stringify(r[1]));
    check(!r[0].mark && !r[2].mark, 'model paragraphs carry a mark: ' + JSON.stringify(r));
    check(r.every((x) => !x.srcShown), 'sources shown before they are asked for');
    await page.check('#compare');
    r = await rows(page);
    check(r.every((x, i) => x.srcShown && x.src === paras[i]), 'sources beside the result: ' + JSON.stringify(r));
    check(await sideBySide(page, 1), 'the source is not beside its paragraph');
    await h.shot(page, 'page-stand-in');
    noErrors(page);
    await page.close();
  }],

  ['the review: done, failed with its reason, skipped without a key, each said', async () => {
    h.setFake(scripted({ piece_len: 8 }));
    const page = await openPage(context);
    await prepare(page, { skip: false });
    check((await text(page, '#review-plan')).includes('未设置校对密钥，本次将跳过'), 'plan: ' + await text(page, '#review-plan'));
    let end = await runToEnd(page);
    check(end.msg.includes('云端校对已跳过：未设置校对密钥。'), 'no key: ' + end.msg);
    check(await text(page, '#review-state') === '校对：已跳过', 'review: ' + await text(page, '#review-state'));

    // The settings panel, by keyboard: a key and the line of the cloud that answers.
    await page.click('#settings summary');
    await page.fill('#cfg-key', 'sk-browser-review-key');
    await page.fill('#cfg-url', clouds.good);
    await page.press('#cfg-url', 'Enter');
    await page.waitForFunction(() => document.getElementById('cfg-msg').textContent === '设置已保存。');
    check((await text(page, '#review-plan')).includes('发送到所配置的校对服务'), 'plan: ' + await text(page, '#review-plan'));
    end = await runToEnd(page);
    check(end.msg.includes('3 段都是模型的改写') && end.msg.endsWith('云端校对已完成。') && end.kind.includes('ok'), 'done: ' + end.msg);
    check(await text(page, '#review-state') === '校对：已完成', 'review: ' + await text(page, '#review-state'));

    check((await saveSettings(page, { claude_url: clouds.failing })).success, 'the failing line was not stored');
    end = await runToEnd(page);
    check(/云端校对失败.*500/.test(end.msg) && end.kind.includes('warn'), 'failed: ' + end.msg);
    check(await text(page, '#stage') === '已完成（校对失败）', 'stage: ' + await text(page, '#stage'));
    check(await text(page, '#review-state') === '校对：失败', 'review: ' + await text(page, '#review-state'));
    await h.shot(page, 'page-review-failed');
    check((await saveSettings(page, { claude_key: '', claude_url: '' })).success, 'the settings were not cleared');
    noErrors(page);
    await page.close();
  }],

  // Last of its group: the fake is gone afterwards.
  ['the engine dies during the run: the page says so, marks every stand-in, never ends green', async () => {
    h.setFake(scripted({ exit_after_completions: 1 }));
    const page = await openPage(context);
    await prepare(page);
    const { msg, kind, stage } = await runToEnd(page);
    check(msg.startsWith('推理服务中途断开。全部 3 段未经模型改写，用的是本地改写。'), 'message: ' + msg);
    check(kind.includes('warn') && !stage.includes('ok'), `the run ends green: ${kind} / ${stage}`);
    check(!/3 \/ 3 段/.test(await text(page, '#para-count')), 'count: ' + await text(page, '#para-count'));
    const r = await rows(page);
    check(r.length === 3 && r.every((x) => x.cls.includes('standin') && x.mark === '未经模型改写 · 本地替代：推理服务中途断开'),
          'stand-ins: ' + JSON.stringify(r));
    check((await shown(page)).split('\n\n').length === 3, 'a paragraph is missing');
    await page.check('#compare');
    check((await rows(page)).every((x, i) => x.srcShown && x.src === paras[i]), 'sources not beside the stand-ins');
    // The header follows: the engine no longer answers.
    await page.waitForFunction(() => !document.getElementById('status-text').textContent.startsWith('模型已加载'));
    await h.shot(page, 'page-engine-dies');
    noErrors(page);
    await page.close();
  }],
];

const missingCases = (mode) => [[`no engine (${mode}): where it was looked for, the stand-in text marked, no "3 / 3 段"`, async () => {
  const page = await openPage(context);
  check(await text(page, '#status-text') === '未找到推理引擎', 'header: ' + await text(page, '#status-text'));
  check(await page.isVisible('#engine-notice'), 'no notice of the missing engine');
  const searched = await page.$$eval('#engine-searched li', (l) => l.map((x) => x.textContent));
  check(searched.length > 0 && searched.some((s) => s.endsWith('/ZerafinAPI_cpu')) && searched.some((s) => s.startsWith(h.root)),
        'searched: ' + JSON.stringify(searched));
  await prepare(page);
  const { msg, kind, stage } = await runToEnd(page);
  check(msg.startsWith('未找到推理引擎。下面是本地规则的改写，不是模型的改写。'), 'message: ' + msg);
  check(kind.includes('warn') && !stage.includes('ok'), `the run ends green: ${kind} / ${stage}`);
  check(await text(page, '#para-count') === '', 'count: ' + await text(page, '#para-count'));
  const r = await rows(page);
  check(r.length === 3 && r.every((x) => x.cls.includes('standin') && /^(未经模型改写|保留原文)/.test(x.mark)), 'stand-ins: ' + JSON.stringify(r));
  check(await page.inputValue('#content') === article, 'the source was changed');
  await h.shot(page, 'page-engine-missing-' + mode);
  noErrors(page);
  await page.close();
}]];

await runTest(h, async (run) => {
  await h.freePorts();
  await h.startFake({});
  await startCloud('good', [{ from_draft: [] }]);
  await startCloud('failing', [{ status: 500 }]);
  const browser = await h.browser();
  context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  await h.startService({ ZERAFIN_FULL_MODEL: '0' });
  await run(paragraphCases);
  await h.stopService();
  await h.stop('fake');
  for (const [mode, env] of [['paragraph', { ZERAFIN_FULL_MODEL: '0' }], ['whole', {}]]) {
    await h.startService(env);
    await run(missingCases(mode));
    await h.stopService();
  }
}, { passed: () => 'browser status test passed; screenshots in ' + h.artefacts });
