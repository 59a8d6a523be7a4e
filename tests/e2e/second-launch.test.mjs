import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { writePdf } from './fixtures.mjs';
import { BINARY, sleep, startDisplay, startOstrel, waitForPage } from './harness.mjs';

const tabs = (driver) =>
  driver.executeScript(`return Array.from(document.querySelectorAll('.titlebar-tabs .tab')).map((t) => [t.querySelector('.tab-name').textContent, t.classList.contains('active')])`);

describe('a second launch hands its PDFs to the running window', () => {
  let display;
  let app;
  let dir;

  before(async () => {
    dir = mkdtempSync(path.join(os.tmpdir(), 'ostrel-second-'));
    await writePdf(path.join(dir, 'one.pdf'));
    await writePdf(path.join(dir, 'two.pdf'), { pages: 2 });
    await writePdf(path.join(dir, 'three.pdf'));
    display = await startDisplay();
    app = await startOstrel({ display: display.display });
    await waitForPage(app.driver);
    await sleep(500);  // the page has drained its queue and subscribed
  });

  after(async () => {
    await app?.end();
    await display?.stop();
    rmSync(dir, { recursive: true, force: true });
  });

  it('opens the handed-over paths in order as tabs, the last one active, and the new process exits 0', async () => {
    const second = spawnSync('dbus-run-session', ['--', BINARY, path.join(dir, 'one.pdf'), path.join(dir, 'two.pdf'), 'notes.txt'], {
      env: app.env,
      timeout: 20000,
    });
    assert.equal(second.status, 0, second.stderr?.toString());
    const end = Date.now() + 15000;
    let seen = [];
    while (Date.now() < end) {
      seen = await tabs(app.driver);
      if (seen.length === 2) break;
      await sleep(100);
    }
    assert.deepEqual(seen, [['one.pdf', false], ['two.pdf', true]]);
  });

  it('takes the files of a later start that has no display of its own', async () => {
    const second = spawnSync('dbus-run-session', ['--', BINARY, path.join(dir, 'three.pdf')], {
      env: { ...app.env, DISPLAY: '' },
      timeout: 20000,
    });
    assert.equal(second.status, 0, second.stderr?.toString());
    const end = Date.now() + 15000;
    let seen = [];
    while (Date.now() < end) {
      seen = await tabs(app.driver);
      if (seen.length === 3) break;
      await sleep(100);
    }
    assert.deepEqual(seen.at(-1), ['three.pdf', true]);
  });
});
