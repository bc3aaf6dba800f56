// What the page tests share: the test article and the fake's rewrites of it, opening the page
// with its errors and streams recorded, and small readers of what the page shows.
import { SERVICE, check } from './harness.mjs';

// The test article and the fake's rewrite of each paragraph (two sentences each, so the
// preview starts before a paragraph ends); `marks` are source phrases that name each
// paragraph in the fake's request log.
export const paras = [
  '2023年，这家工厂的年产量达到了1200吨，比上一年多出百分之十五，工人也增加到了350人。',
  '厂长说，新生产线投入了4.5亿元，每天能加工80吨原料，能耗却下降了12%。',
  '到了年底，他们又在城东租下了3000平方米的仓库，准备明年把订单再翻一番。',
];
export const article = paras.join('\n\n');
export const marks = ['工厂的年产量', '新生产线', '城东租下'];
export const rewrites = [
  '到了2023年，工厂一年能产出1200吨。比前一年多了百分之十五，工人也涨到了350人。',
  '照厂长的说法，那条新线花了4.5亿元。一天可以处理80吨原料，能耗反倒降了12%。',
  '年底前后，他们在城东又租了3000平方米的库房。打算来年把订单再往上翻一倍。',
];
export const scripted = (extra) => ({ replies: marks.map((m, i) => ({ match: m, reply: rewrites[i] })), piece_len: 3, ...extra });

// The result text as the page shows it: its text blocks (not the placeholders) joined by a
// blank line.
export const shown = (page) => page.evaluate(() => Array.from(document.querySelectorAll('#result p'))
  .filter((p) => !p.classList.contains('waiting') && !p.classList.contains('failed'))
  .map((p) => p.textContent).join('\n\n'));
export const text = (page, sel) => page.textContent(sel);
export const runOver = (page, ms = 120000) =>
  page.waitForFunction(() => !document.getElementById('cancel').offsetParent &&
                             document.getElementById('run').textContent === '开始改写', null, { timeout: ms });
export const blockOf = (i, cls) => `#result p.${cls}[data-index="${i}"]`;
// Each result paragraph as shown: its text, its mark (badge) and its source paragraph.
export const rows = (page) => page.evaluate(() => Array.from(document.querySelectorAll('#result .para')).map((d) => ({
  text: d.querySelector('p').textContent,
  cls: d.className,
  mark: (d.querySelector('.mark') || {}).textContent || '',
  src: d.querySelector('.src').textContent,
  srcShown: d.querySelector('.src').offsetParent !== null,
})));

// The article a stream delivered: each paragraph's last non-empty text from its done and
// update events, or the final event's article; and its status event.
export function streamResult(body) {
  const texts = new Map();
  let final = null, ended = false, status = null;
  for (const block of body.split('\n\n')) {
    if (!block.startsWith('data: ')) continue;
    const data = block.slice(6);
    if (data === '[DONE]') { ended = true; continue; }
    const ev = JSON.parse(data);
    if (ev.status) status = ev.status;
    else if (ev.final) final = ev.result;
    else if ((ev.done || ev.update) && ev.new) texts.set(ev.index, ev.new);
  }
  check(ended, 'the stream did not end with its end marker');
  const result = final ?? [...texts.keys()].sort((a, b) => a - b).map((i) => texts.get(i)).join('\n\n');
  return { result, status };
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
export async function lastStream(page) {
  await page.waitForFunction(() => window.streamBodies.length && window.streamBodies.at(-1) !== null);
  return page.evaluate(() => window.streamBodies.at(-1));
}

// The page, once it has heard from the status route; its script errors and console errors
// are collected in page.errors.
export async function openPage(context, { storage = false } = {}) {
  const page = await context.newPage();
  await page.addInitScript(recordStreams);
  // Each page starts from empty storage unless a test is about what survives a reload.
  if (!storage) await page.addInitScript(() => { try { localStorage.clear(); } catch (_) { /* none */ } });
  page.errors = [];
  page.requested = [];
  page.on('request', (r) => page.requested.push(r.url()));
  page.on('pageerror', (e) => page.errors.push(String(e)));
  page.on('console', (m) => { if (m.type() === 'error') page.errors.push('console: ' + m.text()); });
  await page.goto(SERVICE + '/');
  await statusHeard(page);
  return page;
}
export const statusHeard = (page) => page.waitForFunction(() => document.body.dataset.status === 'ready');

export function noErrors(page) {
  check(!page.errors.length, 'page errors: ' + page.errors.join('; '));
}

export async function prepare(page, { skip = true } = {}) {
  await page.fill('#content', article);
  await page.setChecked('#skip_review', skip);
  await page.click('label:has(input[value="3"])');
}

export async function copied(page) {
  await page.click('#copy');
  await page.waitForFunction(() => document.getElementById('copy').textContent === '已复制');
  return page.evaluate(() => navigator.clipboard.readText());
}
