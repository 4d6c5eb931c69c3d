// The page in headless Chromium (Debian's /usr/bin/chromium on its software WebGL), driven by touch.
//   node browser.js smoke PAGE_DIR [SHOTS_DIR]  the smoke test: a tap starts level 1, a held finger
//        wins it, events reach a statistics server on another origin, the canvas shows the game,
//        a reload goes on at level 2, a hidden page pauses the
//        game and it goes on when shown again; with SHOTS_DIR, pictures of
//        the page in portrait and turned to landscape are written there. Exit status 0 when all held.
//   node browser.js bench PAGE_DIR               figures: time from loading the page to the
//        before-game screen, and frames per second while playing at 540x960.
'use strict';
const path = require('path');
const { spawn } = require('child_process');
const { chromium } = require('playwright-core');

const mode = process.argv[2];
const pageDir = path.resolve(process.argv[3] || 'build/web');
const shotsDir = process.argv[4] ? path.resolve(process.argv[4]) : null;
const WIDTH = 540, HEIGHT = 960;

function fail(text) {
  console.error('web smoke: ' + text);
  process.exitCode = 1;
  throw new Error(text);
}

// The page's own server (tools/web/serve.js) on a port of its choosing.
function serve() {
  return new Promise((resolve, reject) => {
    const child = spawn(process.execPath, [path.join(__dirname, '..', 'serve.js'), pageDir, '0'], {
      stdio: ['ignore', 'pipe', 'inherit'],
    });
    child.stdout.on('data', (chunk) => {
      const m = String(chunk).match(/http:\/\/127\.0\.0\.1:(\d+)\//);
      if (m) resolve({ child, url: m[0] });
    });
    child.on('exit', (code) => reject(new Error('the server stopped (' + code + ')')));
  });
}

// Console lines of the page, and waits for one that matches.
class Console {
  constructor(page) {
    this.lines = [];
    this.waiters = [];
    page.on('console', (msg) => this.add(msg.text()));
    page.on('pageerror', (err) => this.add('PAGE ERROR ' + err.message));
  }
  add(text) {
    this.lines.push(text);
    if (process.env.EGGTRAIN_WEB_VERBOSE) console.log('  page: ' + text);
    this.waiters = this.waiters.filter((w) => !(w.pattern.test(text) && (w.resolve(text), true)));
  }
  seen(pattern) {
    return this.lines.some((l) => pattern.test(l));
  }
  wait(pattern, seconds, what) {
    const found = this.lines.find((l) => pattern.test(l));
    if (found) return Promise.resolve(found);
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        const tail = this.lines.slice(-15).join('\n    ');
        reject(new Error('no ' + what + ' within ' + seconds + ' s; the page said last:\n    ' + tail));
      }, seconds * 1000);
      this.waiters.push({ pattern, resolve: (t) => (clearTimeout(timer), resolve(t)) });
    });
  }
}

async function launch() {
  // Root cannot use Chromium's sandbox; everyone else keeps it.
  const asRoot = typeof process.getuid === 'function' && process.getuid() === 0;
  return chromium.launch({
    executablePath: process.env.EGGTRAIN_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    chromiumSandbox: !asRoot,
    args: ['--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--autoplay-policy=no-user-gesture-required'],
  });
}

async function openPage(context, url) {
  const page = await context.newPage();
  const log = new Console(page);
  const started = Date.now();
  await page.goto(url);
  return { page, log, started };
}

// A finger on the canvas at (fx, fy), fractions of its width and height from its top left.
async function canvasPoint(page, fx, fy) {
  const box = await page.locator('#canvas').boundingBox();
  return { x: box.x + box.width * fx, y: box.y + box.height * fy };
}
async function touch(cdp, type, point) {
  await cdp.send('Input.dispatchTouchEvent', {
    type,
    touchPoints: type === 'touchEnd' ? [] : [{ x: point.x, y: point.y, id: 1 }],
  });
}
async function tap(page, cdp, fx, fy) {
  const p = await canvasPoint(page, fx, fy);
  await touch(cdp, 'touchStart', p);
  await page.waitForTimeout(80);
  await touch(cdp, 'touchEnd', p);
}

// Colour statistics of a PNG, computed by the page itself (no image library here).
async function pictureStats(page, png) {
  return page.evaluate(async (b64) => {
    const img = new Image();
    img.src = 'data:image/png;base64,' + b64;
    await img.decode();
    const c = document.createElement('canvas');
    c.width = img.width;
    c.height = img.height;
    const g = c.getContext('2d');
    g.drawImage(img, 0, 0);
    const d = g.getImageData(0, 0, c.width, c.height).data;
    const colours = new Set();
    let dark = 0;
    for (let i = 0; i < d.length; i += 4) {
      colours.add((d[i] >> 3) * 1024 + (d[i + 1] >> 3) * 32 + (d[i + 2] >> 3));
      if (d[i] + d[i + 1] + d[i + 2] < 30) dark++;
    }
    return { width: c.width, height: c.height, colours: colours.size, darkShare: dark / (d.length / 4) };
  }, png.toString('base64'));
}

async function smoke(url) {
  const browser = await launch();
  try {
    const context = await browser.newContext({ viewport: { width: WIDTH, height: HEIGHT }, hasTouch: true });
    // A statistics server on another origin, answered here: the game's client goes through the
    // browser's fetch, and the answers carry the page's permission as the real server's would.
    const statsServer = 'http://stats.invalid:9';
    const posts = [];
    await context.route(statsServer + '/**', (route) => {
      const request = route.request();
      const headers = { 'Access-Control-Allow-Origin': '*', 'Content-Type': 'application/json' };
      if (request.url().includes('/get-user-id')) return route.fulfill({ status: 200, headers, body: '{"user_id": 42}' });
      posts.push({ type: request.headers()['content-type'], body: request.postData() || '' });
      return route.fulfill({ status: 200, headers, body: '{"ok": true}' });
    });
    let { page, log } = await openPage(context, url + '?seed=1&stats=' + encodeURIComponent(statsServer));
    const cdp = await context.newCDPSession(page);
    await log.wait(/screen BeforeGame/, 120, 'before-game screen');
    await log.wait(/Form upload complete! output : \{"user_id": 42\}/, 20, 'user id from the statistics server');
    if (!log.seen(/WebGL 2\.0|OpenGL ES 3/)) fail('the page did not draw with WebGL 2');
    await log.wait(/LevelScript: level 1:/, 10, 'level 1');
    // The start area is the lower part of the screen.
    await page.waitForTimeout(500);
    await tap(page, cdp, 0.5, 0.78);
    await log.wait(/Start : 1/, 20, 'level start after the tap');
    await log.wait(/Form upload complete! output : \{"ok": true\}/, 20, 'an event posted to the statistics server');
    if (!posts.some((p) => /x-www-form-urlencoded/.test(p.type) && /42/.test(p.body)))
      fail('no form post with the user id reached the statistics server: ' + JSON.stringify(posts));
    // Hold a finger down until the train reaches the end of the road.
    const hold = await canvasPoint(page, 0.5, 0.6);
    await touch(cdp, 'touchStart', hold);
    await log.wait(/Win : 1/, 240, 'win of level 1 while the finger is held');
    await touch(cdp, 'touchEnd', hold);
    // The win screen is drawn: the canvas holds the game's picture at the page's size.
    await page.waitForTimeout(1500);
    const shot = await page.locator('#canvas').screenshot();
    const stats = await pictureStats(page, shot);
    console.log('web smoke: canvas ' + stats.width + 'x' + stats.height + ', ' + stats.colours + ' colours, ' +
                (stats.darkShare * 100).toFixed(1) + '% near black');
    if (stats.width !== WIDTH || stats.height !== HEIGHT) fail('the canvas is not letterboxed to the page');
    if (stats.colours < 200 || stats.darkShare > 0.3) fail('the canvas does not show the game');
    if (shotsDir) {
      await page.screenshot({ path: path.join(shotsDir, 'web-portrait.png') });
      await page.setViewportSize({ width: HEIGHT, height: WIDTH });
      await page.waitForTimeout(1000);
      await page.screenshot({ path: path.join(shotsDir, 'web-landscape.png') });
      const box = await page.locator('#canvas').boundingBox();
      if (Math.abs(box.height - WIDTH) > 1 || box.width > HEIGHT) fail('the turned page cuts the canvas off');
      await page.setViewportSize({ width: WIDTH, height: HEIGHT });
    }
    // Progress is in IndexedDB: the reload goes on at level 2.
    await page.waitForTimeout(1000);
    const reloaded = new Console(page);
    await page.reload();
    await reloaded.wait(/LevelScript: level 2:/, 120, 'level 2 after the reload');
    // Out of sight the game pauses (its reminders are scheduled and saved) and runs no frames; back
    // in sight it goes on.
    const setVisible = (visible) =>
      page.evaluate((v) => {
        Object.defineProperty(document, 'visibilityState', { value: v ? 'visible' : 'hidden', configurable: true });
        document.dispatchEvent(new Event('visibilitychange'));
      }, visible);
    await page.evaluate(() => {
      if (FS.analyzePath('/data/notifications.json').exists) FS.unlink('/data/notifications.json');
    });
    await setVisible(false);
    const away = await page.evaluate(() => ({
      saved: FS.analyzePath('/data/notifications.json').exists,
      paused: Browser.mainLoop.scheduler === null,
    }));
    if (!away.saved || !away.paused) fail('a hidden page did not pause the game: ' + JSON.stringify(away));
    await setVisible(true);
    if (await page.evaluate(() => Browser.mainLoop.scheduler === null)) fail('the game did not go on when the page came back');
    const errors = log.lines.concat(reloaded.lines).filter((l) => /ERROR|PAGE ERROR|GL_INVALID|WebGL: /.test(l));
    if (errors.length) fail('the page logged errors:\n    ' + errors.join('\n    '));
    console.log('web smoke: level 1 won by touch, the reload goes on at level 2');
  } finally {
    await browser.close();
  }
}

async function bench(url) {
  const browser = await launch();
  try {
    const context = await browser.newContext({ viewport: { width: WIDTH, height: HEIGHT }, hasTouch: true });
    const { page, log, started } = await openPage(context, url + '?seed=1');
    const cdp = await context.newCDPSession(page);
    await log.wait(/first frame shown/, 120, 'first frame');
    const firstFrameSeconds = (Date.now() - started) / 1000;
    await log.wait(/screen BeforeGame/, 120, 'before-game screen');
    const loadSeconds = (Date.now() - started) / 1000;
    await page.waitForTimeout(500);
    await tap(page, cdp, 0.5, 0.78);
    await log.wait(/Start : 1/, 20, 'level start');
    await touch(cdp, 'touchStart', await canvasPoint(page, 0.5, 0.6));
    // Frames the browser showed over five seconds of play.
    const fps = await page.evaluate(
      () =>
        new Promise((resolve) => {
          let frames = 0;
          const t0 = performance.now();
          const count = () => {
            frames++;
            if (performance.now() - t0 < 5000) requestAnimationFrame(count);
            else resolve((frames * 1000) / (performance.now() - t0));
          };
          requestAnimationFrame(count);
        })
    );
    console.log('web bench: page load to the boot screen\'s first frame ' + firstFrameSeconds.toFixed(2) +
                ' s, to the before-game screen ' + loadSeconds.toFixed(2) + ' s (the boot logo stays up a set time)');
    console.log('web bench: ' + fps.toFixed(1) + ' frames per second while playing at ' + WIDTH + 'x' + HEIGHT +
                ' (software WebGL)');
  } finally {
    await browser.close();
  }
}

(async () => {
  const { child, url } = await serve();
  try {
    if (mode === 'smoke') await smoke(url);
    else if (mode === 'bench') await bench(url);
    else fail('usage: browser.js smoke|bench PAGE_DIR [SHOTS_DIR]');
  } catch (e) {
    if (!process.exitCode) console.error('web smoke: ' + e.message);
    process.exitCode = 1;
  } finally {
    child.kill();
  }
})();
