// Drives the page in headless Chromium: paste an article, run, see the result, copy it.
import { chromium } from 'playwright-core';

const [url, shot, exe] = process.argv.slice(2);
const article = '据统计，2023年该市新增绿地120公顷，同比增长15%。\n\n市民满意度达到了九成以上，公园数量增加到86个。';

function fail(msg) { console.error('FAIL: ' + msg); process.exit(1); }

const browser = await chromium.launch({
  executablePath: exe, headless: true,
  args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
         '--disable-component-update', '--disable-sync'],
});
try {
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: new URL(url).origin });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(url);

  // Engine status comes from /api/status.
  await page.waitForFunction(() => !document.getElementById('status-text').textContent.includes('正在连接'));
  const mode = await page.textContent('#status-mode');
  if (!/CPU|GPU/.test(mode)) fail('engine mode not shown: ' + mode);

  await page.fill('#content', article);
  const count = await page.textContent('#count');
  if (!/\d+ 字/.test(count) || count.startsWith('0')) fail('character count not shown: ' + count);
  await page.check('#skip_review');
  await page.click('label:has(input[value="3"])');
  await page.click('#run');
  // The run is over once the button takes clicks again.
  await page.waitForFunction(() => document.getElementById('run').disabled === false, null, { timeout: 120000 });
  const result = await page.inputValue('#result');
  const msg = await page.textContent('#message');
  if (!result.trim()) fail('no result; message: ' + msg);
  for (const n of ['2023', '120', '15%', '86']) if (!result.includes(n)) fail('number ' + n + ' lost: ' + result);
  if (!msg.includes('改写完成')) fail('completion message missing: ' + msg);
  if (!/已用时 \d+\.\d 秒/.test(await page.textContent('#elapsed'))) fail('elapsed time not shown');

  await page.click('#copy');
  await page.waitForFunction(() => document.getElementById('copy').textContent === '已复制');
  const clip = await page.evaluate(() => navigator.clipboard.readText());
  if (clip !== result) fail('clipboard does not hold the result');

  // The settings panel never shows a stored key.
  await page.click('#settings summary');
  await page.fill('#cfg-key', 'sk-browser-test-key-123');
  await page.click('#cfg-save');
  await page.waitForFunction(() => document.getElementById('cfg-msg').textContent.includes('已保存'));
  const keyValue = await page.inputValue('#cfg-key');
  const placeholder = await page.getAttribute('#cfg-key', 'placeholder');
  if (keyValue !== '' || !placeholder.includes('23 位')) fail('settings show the key or not its length: ' + placeholder);
  const html = await page.content();
  if (html.includes('sk-browser-test-key-123')) fail('the stored key is visible in the page');

  await page.screenshot({ path: shot, fullPage: true });
  if (errors.length) fail('page errors: ' + errors.join('; '));
  console.log('browser page test passed; screenshot ' + shot);
} finally {
  await browser.close();
}
