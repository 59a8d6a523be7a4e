// Memory of the web process over time after opening a document in Ostrel: a line every 250 ms for
// 20 s after page 1 is drawn, with the number of thumbnail images shown, to see what the figure of
// run.mjs, taken 4 s after page 1, falls on.
//
//   node bench/memory/timeline.mjs [file.pdf]     (default: the generated 2,415-page text document)
import path from 'node:path';
import { benchFixtures } from '../fixtures/make.mjs';
import { ROOT, secondLaunch, sleep, startDisplay, startSession, until, webProcessRss } from '../lib/session.mjs';

const fixturesDir = path.join(process.env.OSTREL_BUILD_DIR ?? path.join(ROOT, 'build'), 'bench-fixtures');
const file = process.argv[2] ?? (await benchFixtures(fixturesDir, { textOnly: true })).text;
const { display, stop } = await startDisplay();
const s = await startSession(display, 'ostrel');
try {
  await until(s.driver, "return document.querySelector('.welcome')", 'the welcome screen');
  await sleep(2000);
  const idle = webProcessRss(s.base);
  const t0 = Date.now();
  await secondLaunch(s.env, file);
  await until(s.driver, "return document.querySelector('.viewer-page[data-page-number=\"1\"]')?.dataset.renderedKey", 'page 1 drawn', 120000);
  const drawn = Date.now();
  console.log(`idle ${idle.toFixed(0)} MiB; page 1 drawn ${drawn - t0} ms after the launch`);
  for (let i = 0; i <= 80; i++) {
    const images = await s.driver.executeScript("return document.querySelectorAll('.sidebar-page img').length");
    console.log(`${((Date.now() - drawn) / 1000).toFixed(2)} s  +${(webProcessRss(s.base) - idle).toFixed(0)} MiB  thumbnails ${images}`);
    await sleep(250);
  }
} finally {
  await s.end();
  stop();
}
