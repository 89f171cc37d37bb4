// The web page in Debian's chromium, headless, driven through puppeteer-core:
// served from build-web/ on 127.0.0.1, it must load within 2 seconds, show
// what the runner's TV picture shows after PRINT 2+2 typed with real key
// events and after a tape opened through the file chooser and loaded with
// LOAD "", run at the machine's 50 frames a second, and use at most a
// quarter of a core doing it.
//
// usage: node page_test.mjs PAGE_FOLDER RUNNER WORK_FOLDER
import {execFileSync, spawnSync} from 'node:child_process';
import {createReadStream, existsSync, statSync} from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

const [pageFolder, runner, work] = process.argv.slice(2);
const failures = [];
const check = (ok, what) => {
  console.log(`${ok ? 'ok' : 'FAIL'}: ${what}`);
  if (!ok) failures.push(what);
};
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const types = {'.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm',
               '.rom': 'application/octet-stream'};
const server = http.createServer((request, response) => {
  const name = path.normalize(decodeURIComponent(new URL(request.url, 'http://x').pathname));
  const file = path.join(pageFolder, name === '/' ? 'index.html' : name);
  if (!file.startsWith(pageFolder) || !existsSync(file) || !statSync(file).isFile()) {
    response.writeHead(404).end();
    return;
  }
  response.writeHead(200, {'Content-Type': types[path.extname(file)] || 'application/octet-stream'});
  createReadStream(file).pipe(response);
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const url = `http://127.0.0.1:${server.address().port}/`;

const browser = await puppeteer.launch({
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--autoplay-policy=no-user-gesture-required',
         '--disable-background-timer-throttling', '--disable-renderer-backgrounding'],
});

// The canvas as the user sees it, brought back to one pixel per TV pixel,
// against the runner's TV picture of the same screen.
async function sameAsRunner(page, name, runnerArguments) {
  const shot = path.join(work, `${name}-page.png`);
  const expected = path.join(work, `${name}-runner.png`);
  await (await page.$('#screen')).screenshot({path: shot});
  execFileSync(runner, [...runnerArguments, '--tv-png', expected]);
  const scale = await page.evaluate(() => window.spindlewick.scale);
  const small = path.join(work, `${name}-page-small.png`);
  execFileSync('convert', [shot, '-sample', `${100 / scale}%`, small]);
  // compare prints the number of pixels that differ on its error stream.
  const differ = spawnSync('compare', ['-metric', 'AE', small, expected, 'null:']).stderr.toString();
  return differ.trim() === '0';
}

// A key held over a few of the machine's frames, as a person presses it.
async function press(page, key) {
  await page.keyboard.down(key);
  await sleep(100);
  await page.keyboard.up(key);
  await sleep(100);
}

try {
  const page = await browser.newPage();
  await page.setViewport({width: 800, height: 720});
  const started = Date.now();
  await page.goto(url);
  await page.waitForFunction(() => window.spindlewick && window.spindlewick.frames > 0,
                             {timeout: 10000});
  const loadMs = Date.now() - started;
  check(loadMs < 2000, `the page runs its first frame ${loadMs} ms after it was asked for`);
  check(await page.evaluate(() => window.spindlewick.scale) === 2, 'the picture is at 2x in 800 x 720');

  // The frame rate and the processor time, over five seconds at the prompt.
  const session = await page.createCDPSession();
  await session.send('Performance.enable');
  const taskTime = async () => (await session.send('Performance.getMetrics')).metrics
      .find((m) => m.name === 'TaskDuration').value;
  const frames0 = await page.evaluate(() => window.spindlewick.frames);
  const task0 = await taskTime();
  const wall0 = Date.now();
  await sleep(5000);
  const frames1 = await page.evaluate(() => window.spindlewick.frames);
  const task1 = await taskTime();
  const seconds = (Date.now() - wall0) / 1000;
  const rate = (frames1 - frames0) / seconds;
  check(rate > 48 && rate < 52.5, `${rate.toFixed(1)} frames a second`);
  const share = (task1 - task0) / seconds;
  check(share <= 0.25, `${(100 * share).toFixed(1)} % of a core for the page's work`);

  // PRINT 2+2: P is PRINT in keyword mode; + is typed as the PC types it.
  for (const key of ['p', '2', '+', '2', 'Enter']) await press(page, key);
  await sleep(1000);
  check(await sameAsRunner(page, 'print', ['--frames', '200', '--press', '100:p', '--press', '110:2',
                                          '--press', '120:ss+k', '--press', '130:2',
                                          '--press', '140:enter']),
        'PRINT 2+2 typed on the page shows what the runner shows');

  // A tape through the file chooser on a fresh machine, then LOAD "" (J,
  // then " twice).
  await page.reload();
  await page.waitForFunction(() => window.spindlewick && window.spindlewick.frames > 100,
                             {timeout: 10000});
  const tape = path.join(work, 'paint.tap');
  await (await page.$('#file')).uploadFile(tape);
  await page.waitForFunction(() => document.getElementById('status').textContent.startsWith('Opened'),
                             {timeout: 5000});
  for (const key of ['j', '"', '"', 'Enter']) await press(page, key);
  await sleep(3000);
  check(await sameAsRunner(page, 'tape', ['--frames', '400', '--tape', tape, '--press', '100:j',
                                         '--press', '110:ss+p', '--press', '120:ss+p',
                                         '--press', '130:enter']),
        'a tape opened through the file chooser loads and shows what the runner shows');
} finally {
  await browser.close();
  server.close();
}

console.log(`${failures.length === 0 ? 'page_test: all passed' : `page_test: ${failures.length} failed`}`);
process.exit(failures.length === 0 ? 0 : 1);
