import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { inPage, startDisplay, startOstrel, waitForPage } from './harness.mjs';

describe('the window and its embedded page', () => {
  let display;
  let app;

  before(async () => {
    display = await startDisplay();
    app = await startOstrel({ display: display.display });
    await waitForPage(app.driver);
  });

  after(async () => {
    await app?.end();
    await display?.stop();
  });

  it('serves the embedded entry page with its style sheet applied and the root mounted', async () => {
    const { driver } = app;
    assert.equal(await driver.getTitle(), 'Ostrel');
    const url = await driver.getCurrentUrl();
    assert.equal(url, 'ostrel://localhost/index.html');
    const page = await driver.executeScript(`return {
      lang: document.documentElement.lang,
      rootChildren: document.getElementById('root').childElementCount,
      sheets: Array.from(document.styleSheets).map((s) => s.href).filter(Boolean),
      background: getComputedStyle(document.body).backgroundColor,
    }`);
    assert.equal(page.lang, 'en');
    assert.ok(page.rootChildren > 0, 'the script mounted the root');
    assert.ok(page.sheets.some((h) => /\/assets\/index-[^/]+\.css$/.test(h)), `style sheet linked: ${page.sheets}`);
  });

  it('answers the worker as text/javascript and any unknown route with the entry page', async () => {
    const result = await inPage(app.driver, async () => {
      const scripts = Array.from(document.scripts).map((s) => s.src);
      const main = await (await fetch(scripts.find((s) => s.includes('/assets/')))).text();
      // The viewer's chunk names the worker, and the entry script names the chunks it loads later.
      const workerIn = (text) => (text.match(/pdf\.worker[^"'`]*\.mjs/) || [])[0];
      let worker = workerIn(main);
      for (const chunk of new Set(main.match(/assets\/[\w.-]+\.js/g) || [])) {
        if (worker) break;
        worker = workerIn(await (await fetch('/' + chunk)).text());
      }
      const w = worker ? await fetch('/assets/' + worker.split('/').pop()) : null;
      const route = await fetch('/some/route');
      const css = Array.from(document.styleSheets).map((s) => s.href).find((h) => h && h.includes('/assets/'));
      const withQuery = await fetch(css + '?v=1#x');
      return {
        worker: worker ?? null,
        workerType: w ? w.headers.get('Content-Type') : null,
        routeType: route.headers.get('Content-Type'),
        routeIsEntry: (await route.text()).includes('<div id="root">'),
        cssType: withQuery.headers.get('Content-Type'),
      };
    });
    assert.equal(result.routeType, 'text/html');
    assert.ok(result.routeIsEntry);
    assert.equal(result.cssType, 'text/css');
    assert.ok(result.worker, 'the script names the worker asset');
    assert.equal(result.workerType, 'text/javascript');
  });

  it('opens a 1280 × 800 undecorated window', async () => {
    const size = await app.driver.executeScript('return [window.innerWidth, window.innerHeight]');
    assert.deepEqual(size, [1280, 800]);
    const decorated = await inPage(app.driver, () => window.__OSTREL_IPC__.invoke('plugin:window|is_decorated', {}));
    assert.equal(decorated, false);
  });
});
