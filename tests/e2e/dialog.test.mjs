// The GTK file dialogs through the real bridge, answered the way a person would: typing into the dialog.
// The display has no window manager, so a new dialog holds the keyboard focus once mapped; xdotool finds
// it by its window title ("Save File", "Open File" or the `title` option).
import assert from 'node:assert/strict';
import { existsSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import {
  dialogWindow as dialogWindowOn,
  inPage,
  sleep,
  startDisplay,
  startOstrel,
  waitForPage,
  xdotool as xdotoolOn,
} from './harness.mjs';

describe('file dialogs', () => {
  let display;
  let app;

  const xdotool = (...args) => xdotoolOn(display, ...args);
  const dialogWindow = (title) => dialogWindowOn(display, title, 10000);

  // Starts a dialog command in the page without waiting for it; `answer()` waits for its result.
  async function startCommand(command, args) {
    await inPage(app.driver, (c, a) => {
      window.__dialogAnswer = window.__OSTREL_IPC__.invoke(c, a).then((v) => ({ v }), (e) => ({ e: String(e) }));
    }, command, args);
    return {
      answer: () => inPage(app.driver, () => window.__dialogAnswer),
    };
  }

  before(async () => {
    display = await startDisplay();
    app = await startOstrel({ display: display.display });
    await waitForPage(app.driver);
  });

  after(async () => {
    await app?.end();
    await display?.stop();
  });

  it('answers the save dialog with the path typed into it, the page running meanwhile', async () => {
    const target = path.join(app.dirs.base, 'merged.pdf');
    const run = await startCommand('plugin:dialog|save', {
      options: { defaultPath: 'documento.pdf', filters: [{ name: 'PDF', extensions: ['pdf'] }] },
    });
    const win = await dialogWindow('Save File');
    // The dialog does not hold up the main loop: another command answers while it shows.
    assert.equal(await inPage(app.driver, () => window.__OSTREL_IPC__.invoke('plugin:window|is_maximized')), false);
    xdotool('windowfocus', '--sync', win);
    // The name field has the focus and the proposed name with its stem selected: replace all of it. No
    // pause proved needed here; the short ones are margin for a loaded machine.
    await sleep(200);
    xdotool('key', 'ctrl+a');
    xdotool('type', '--delay', '10', target);
    await sleep(300);
    xdotool('key', 'Return');
    assert.deepEqual(await run.answer(), { v: target });
    assert.equal(existsSync(target), false, 'the dialog only chooses; writing is the caller\'s');
  });

  it('answers null when the save dialog is cancelled', async () => {
    const run = await startCommand('plugin:dialog|save', { options: { defaultPath: 'x.pdf' } });
    xdotool('windowfocus', '--sync', await dialogWindow('Save File'));
    xdotool('key', 'Escape');
    assert.deepEqual(await run.answer(), { v: null });
  });

  it('answers the open dialog with a list when several files may be chosen', async () => {
    const file = path.join(app.dirs.base, 'Upper.PDF');
    writeFileSync(file, '%PDF-1.7\n');
    const run = await startCommand('plugin:dialog|open', {
      options: { multiple: true, title: 'Merge', filters: [{ name: 'PDF', extensions: ['pdf'] }] },
    });
    xdotool('windowfocus', '--sync', await dialogWindow('Merge'));
    // The chooser fills its file list after mapping, the location field appears only on Ctrl+L, and a
    // typed path is looked up in the background before Enter takes it: keys sent before each step is
    // ready are lost (measured: Enter right after the path leaves the dialog open), so give each a moment.
    await sleep(300);
    xdotool('key', 'ctrl+l');
    await sleep(200);
    xdotool('type', '--delay', '10', file);
    await sleep(500);
    xdotool('key', 'Return');
    assert.deepEqual(await run.answer(), { v: [file] });
  });
});
