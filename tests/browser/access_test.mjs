// The page by keyboard only, on a phone-sized screen, across a reload and when left during a
// run; its character count and limits as the service counts them. Paragraph mode against the
// real service and the fake inference server. Screenshots go to <build>/browser-artefacts.
//   node access_test.mjs BUILD_DIR     (ZERAFIN_CHROMIUM_EXE: the Chromium executable)
import { Harness, SERVICE, check, later, runTest } from './harness.mjs';
import { article, blockOf, noErrors, openPage, prepare, rows, runOver, scripted, shown, statusHeard, text } from './page_common.mjs';

const h = new Harness(process.argv[2]);
let browser, context;

const active = (page) => page.evaluate(() => {
  const a = document.activeElement;
  return a ? (a.id || (a.name ? a.name + '=' + a.value : a.tagName.toLowerCase())) : '';
});
const streamRequests = (page) => {
  const seen = [];
  page.on('request', (r) => { if (r.url() === SERVICE + '/api/rewrite/stream') seen.push(r); });
  return seen;
};

const cases = [
  ['keyboard only: Tab reaches every control, arrows pick the level, Ctrl+Enter runs, Esc stops, focus stays sensible', async () => {
    h.setFake(scripted({ event_delay_ms: 150, piece_len: 6 }));
    const page = await openPage(context);
    // The elapsed time ticks outside what a screen reader is told as it changes.
    const live = await page.evaluate(() => {
      const region = document.getElementById('runline');
      return { polite: region.getAttribute('aria-live'), stage: region.contains(document.getElementById('stage')),
               elapsed: region.contains(document.getElementById('elapsed')),
               message: document.getElementById('message').getAttribute('role') };
    });
    check(live.polite === 'polite' && live.stage && !live.elapsed && live.message === 'status', 'live regions: ' + JSON.stringify(live));

    for (let i = 0; i < 6 && await active(page) !== 'content'; i++) await page.keyboard.press('Tab');
    check(await active(page) === 'content', 'Tab does not reach the article field');
    await page.keyboard.insertText(article);
    await page.keyboard.press('Tab');
    check(await active(page) === 'level=2', 'Tab does not reach the level choice: ' + await active(page));
    await page.keyboard.press('ArrowRight');
    check(await active(page) === 'level=3' && await page.isChecked('input[name=level][value="3"]'), 'the arrow does not pick level 3');
    await page.keyboard.press('Tab');
    check(await active(page) === 'strict', 'after the levels: ' + await active(page));
    await page.keyboard.press('Tab');
    check(await active(page) === 'skip_review', 'after strict: ' + await active(page));
    await page.keyboard.press('Space');
    check(await page.isChecked('#skip_review'), 'Space does not tick the box');
    await page.keyboard.press('Tab');
    check(await active(page) === 'run', 'after the options: ' + await active(page));
    await h.shot(page, 'page-keyboard-focus');

    // Enter on the run button: the focus goes to the stop button, which Esc (or Enter) works.
    const sent = streamRequests(page);
    await page.keyboard.press('Enter');
    await page.waitForSelector(blockOf(0, 'partial'), { timeout: 20000 });
    check(sent.length === 1 && JSON.parse(sent[0].postData()).level === 3, 'the run did not start with level 3');
    check(await active(page) === 'cancel', 'focus during the run: ' + await active(page));
    await h.shot(page, 'page-keyboard-run');
    await page.keyboard.press('Escape');
    await runOver(page, 30000);
    check(await text(page, '#stage') === '已停止', 'Esc did not stop: ' + await text(page, '#stage'));
    check(await active(page) === 'run', 'focus after the stop: ' + await active(page));

    // Ctrl+Enter from the article field: the run starts and the writer stays in the field.
    for (let i = 0; i < 6 && await active(page) !== 'content'; i++) await page.keyboard.press('Shift+Tab');
    check(await active(page) === 'content', 'Shift+Tab does not reach the article field');
    await page.keyboard.press('Control+Enter');
    await page.waitForFunction(() => document.getElementById('run').textContent === '改写中…');
    check(await active(page) === 'content', 'focus left the field on Ctrl+Enter: ' + await active(page));
    await runOver(page);
    check((await text(page, '#message')).includes('改写完成'), 'message: ' + await text(page, '#message'));
    check(await active(page) === 'content', 'focus after the run: ' + await active(page));
    check(await page.inputValue('#content') === article, 'Ctrl+Enter changed the article');

    // A run ended from the run button leaves the focus on the result's copy button.
    for (let i = 0; i < 6 && await active(page) !== 'run'; i++) await page.keyboard.press('Tab');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.getElementById('run').textContent === '改写中…');
    await runOver(page);
    check(await active(page) === 'copy', 'focus after a finished run: ' + await active(page));
    await h.shot(page, 'page-keyboard-done');
    noErrors(page);
    await page.close();
  }],

  ['phone screen (390×844): labels stay whole, nothing overflows, the run brings status and result into view', async () => {
    h.setFake(scripted({ event_delay_ms: 60 }));
    const phone = await browser.newContext({ viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true });
    const page = await openPage(phone);
    const layout = await page.evaluate(() => {
      // A text broken across lines shows as more than one box of its own.
      const broken = [];
      const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
      const labels = '.levels label, .opts label, header, button, h2, .form label, .keys, #count, .runbar, #result-card .row';
      for (let n = walker.nextNode(); n; n = walker.nextNode()) {
        if (!n.textContent.trim() || !n.parentElement.closest(labels) || n.parentElement.offsetParent === null) continue;
        const range = document.createRange();
        range.selectNodeContents(n);
        if (range.getClientRects().length > 1) broken.push(n.textContent.trim());
      }
      return { broken, width: document.documentElement.scrollWidth };
    });
    check(!layout.broken.length, 'labels broken across lines: ' + layout.broken.join(' | '));
    check(layout.width <= 390, 'the page is wider than the screen: ' + layout.width);
    await prepare(page);
    // The writer at the run button, the result below the screen's edge.
    const below = await page.evaluate(() => {
      document.getElementById('run').scrollIntoView({ block: 'end' });
      return document.getElementById('result').getBoundingClientRect().top - (window.innerHeight - 120);
    });
    check(below > 0, 'the result is in view before the run: ' + below);
    await page.tap('#run');
    // The card's head, the stage and the start of the result on the screen.
    const inView = () => page.waitForFunction(() => {
      const card = document.getElementById('result-card').getBoundingClientRect();
      const stage = document.getElementById('stage').getBoundingClientRect();
      const box = document.getElementById('result').getBoundingClientRect();
      return card.top > -2 && card.top < window.innerHeight / 2 && stage.bottom < window.innerHeight &&
             box.top < window.innerHeight - 120;
    }, null, { timeout: 10000 });
    await inView();
    await runOver(page);
    await inView();
    check((await text(page, '#message')).includes('改写完成'), 'message: ' + await text(page, '#message'));
    await page.screenshot({ path: h.artefacts + '/page-mobile-run.png' });
    await page.check('#compare');
    check((await rows(page)).every((r) => r.srcShown), 'sources not shown on the phone');
    check(await page.evaluate(() => document.documentElement.scrollWidth) <= 390, 'the compared result overflows');
    await page.screenshot({ path: h.artefacts + '/page-mobile-compare.png' });
    noErrors(page);
    await phone.close();
  }],

  ['a reload keeps the article and the last result; leaving during a run asks first', async () => {
    h.setFake(scripted({}));
    const page = await openPage(context, { storage: true });
    await page.evaluate(() => localStorage.clear());
    await page.reload();
    await statusHeard(page);
    check(await page.inputValue('#content') === '' && await shown(page) === '', 'an empty page is not empty');
    await prepare(page);
    await page.click('#run');
    await runOver(page);
    const result = await shown(page);
    const marksBefore = JSON.stringify(await rows(page));
    check(result.length > 0, 'no result');

    await page.reload();
    await statusHeard(page);
    check(await page.inputValue('#content') === article, 'the article is gone after a reload');
    check(await shown(page) === result, 'the result is gone after a reload: ' + await shown(page));
    check(JSON.stringify(await rows(page)) === marksBefore, 'the result came back otherwise');
    check((await text(page, '#message')).startsWith('这是上次的改写结果。'), 'message: ' + await text(page, '#message'));
    check(!(await page.isDisabled('#copy')), 'the kept result cannot be copied');
    check((await text(page, '#count')).startsWith(Array.from(article).length + ' / '), 'count after the reload: ' + await text(page, '#count'));

    // During a run the browser asks before the page goes; after it, it does not.
    h.setFake(scripted({ event_delay_ms: 300 }));
    await page.click('#run');
    await page.waitForSelector(blockOf(0, 'partial'), { timeout: 20000 });
    const asked = later(page.waitForEvent('dialog', { timeout: 10000 }));
    await page.close({ runBeforeUnload: true });
    const dialog = await asked;
    check(dialog.type() === 'beforeunload', 'dialog: ' + dialog.type());
    await dialog.dismiss();
    check(!page.isClosed(), 'the page went although the leave was refused');
    await page.click('#cancel');
    await runOver(page, 30000);
    const gone = later(page.waitForEvent('close', { timeout: 10000 }));
    let askedAgain = false;
    page.once('dialog', (d) => { askedAgain = true; d.accept(); });
    await page.close({ runBeforeUnload: true });
    await gone;
    check(!askedAgain, 'the browser asked before leaving a finished run');
  }],

  ['the count is the service\'s (trimmed, line breaks in), the limit of the mode, the run refused over it, the estimate before a long run', async () => {
    const page = await openPage(context);
    // The service names its road's limit (20,000 characters in paragraph mode), or none: 5,000.
    const st = await page.evaluate(async () => (await fetch('/api/status')).json());
    const named = st.articleLimit ?? (st.limits && st.limits.paragraph);
    const limit = named ?? 5000;
    check(await text(page, '#count') === `0 / ${limit} 字`, 'count of the empty page: ' + await text(page, '#count'));
    check(await text(page, '#limit-note') === (named
      ? `当前为分段模式，单次最多 ${limit} 字（整篇模式最多 ${(st.limits && st.limits.whole) || 5000} 字）。` : '单次最多 5000 字。'),
          'limits: ' + await text(page, '#limit-note'));
    const counts = [['  甲乙\n\n丙  \n', 5], ['\u3000😀乙\u3000', 2], ['a\r\nb', 3], [' \n ', 0]];
    for (const [t, n] of counts) {
      await page.fill('#content', t);
      check(await text(page, '#count') === `${n} / ${limit} 字`, `count of ${JSON.stringify(t)}: ` + await text(page, '#count'));
    }

    await page.fill('#content', ' ' + 'x'.repeat(limit + 1) + '\n');
    const why = `文章超过上限：单次最多 ${limit} 字，本次 ${limit + 1} 字。请分成几部分改写。`;
    check(await text(page, '#count') === `${limit + 1} / ${limit} 字`, 'count over the limit: ' + await text(page, '#count'));
    check(await page.isDisabled('#run') && await text(page, '#limit-note') === why && await page.getAttribute('#run', 'title') === why,
          'over the limit: ' + await text(page, '#limit-note'));
    const sent = streamRequests(page);
    await page.focus('#content');
    await page.keyboard.press('Control+Enter');
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(r)));
    check(sent.length === 0 && await text(page, '#run') === '开始改写', 'a run over the limit started');
    await page.fill('#content', 'x'.repeat(limit));
    check(!(await page.isDisabled('#run')) && !(await text(page, '#limit-note')).includes('超过'), 'the limit itself is refused');

    // A long article in paragraph mode: the estimate shows before the run.
    const long = Array.from({ length: 20 }, (_, i) => `第${i + 1}段。` + '这是一个用来估计时间的很长的段落，'.repeat(12)).join('\n\n');
    await page.fill('#content', long);
    check(await page.isVisible('#estimate'), 'no estimate for a long paragraph-mode run');
    const est = await text(page, '#estimate');
    // 20 chunks of about 210 characters: 20 to 80 completions, each a second plus 20 characters a second.
    check(est === '分段改写预计需要 20–80 次模型生成（每段每 260 字 1–4 次）。在 CPU 引擎上大约需要 4–15 分钟，请耐心等待。', 'estimate: ' + est);
    await page.fill('#content', article);
    check(!(await page.isVisible('#estimate')), 'an estimate for a short article');
    check(await page.$eval('link[rel=icon]', (l) => l.href.startsWith('data:image/svg+xml')), 'no icon of the page');
    const favicon = page.requested.filter((u) => u.includes('favicon'));
    check(!favicon.length, 'the browser asked for a favicon: ' + favicon.join());
    noErrors(page);
    await page.close();
  }],
];

await runTest(h, async (run) => {
  await h.freePorts();
  await h.startFake({});
  browser = await h.browser();
  context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  await h.startService({ ZERAFIN_FULL_MODEL: '0' });
  await run(cases);
}, { passed: () => 'browser access test passed; screenshots in ' + h.artefacts });
