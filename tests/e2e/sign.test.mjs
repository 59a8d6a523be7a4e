import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { PDFDocument, StandardFonts } from 'pdf-lib';
import { By, until } from 'selenium-webdriver';
import { writePdf } from './fixtures.mjs';
import { ROOT, inPage, startDisplay, startOstrel, until as pageUntil, untilSettled, waitForPage } from './harness.mjs';

const click = async (driver, css) => {
  const el = await driver.wait(until.elementLocated(By.css(css)), 30000);
  await driver.wait(until.elementIsEnabled(el), 30000);
  await el.click();
};

const pageText = (n) =>
  `return document.querySelector('.viewer-page[data-page-number="${n}"] .viewer-text-layer')?.textContent ?? null`;

/**
 * A window for a user whose NSS database holds one certificate with its key (and the root without one),
 * with the document that `write` makes in that user's home open. Answers { app, home, end() }.
 */
async function startSigner(write) {
  const home = mkdtempSync(path.join(os.tmpdir(), 'ostrel-sign-home-'));
  execFileSync('bash', [path.join(ROOT, 'tests/fixtures/make-nssdb.sh'), home, '1']);
  const pdf = await write(home);
  const display = await startDisplay();
  const app = await startOstrel({ display: display.display, env: { HOME: home }, args: [pdf] });
  await waitForPage(app.driver);
  return {
    app,
    home,
    async end() {
      await app.end();
      await display.stop();
      rmSync(home, { recursive: true, force: true });
    },
  };
}

/** Opens the wizard from the tools panel once the document shows, and chooses the certificate. */
async function openWizard(driver) {
  await pageUntil(driver, pageText(1), (t) => t?.includes('Page 1'), 'the document');
  await click(driver, '.toolbar-btn .lucide-wrench');
  const cards = await driver.wait(until.elementsLocated(By.css('.tool-card')), 30000);
  await untilSettled(driver, '.tools-panel');
  await cards[cards.length - 1].click();
  await untilSettled(driver, '.tool-modal');
  await click(driver, '.sign-cert-card');
}

describe('the certificate listing and the signature stamp in the real window', () => {
  let signer;
  let app;

  before(async () => {
    signer = await startSigner((home) => writePdf(path.join(home, 'contract.pdf'), { pages: 3 }));
    app = signer.app;
  });

  after(() => signer?.end());

  it('lists the certificate that has a key, through the lister beside the executable', async () => {
    const list = await inPage(app.driver, () =>
      window.__OSTREL_IPC__.invoke('list_system_certificates', {}).then((l) => l.map((c) => [Object.keys(c).join(','), c])),
    );
    assert.equal(list.length, 1);
    const [keys, cert] = list[0];
    assert.equal(keys, 'subject,display_name,issuer,thumbprint,not_after,not_before,friendly_name,has_private_key');
    assert.equal(cert.subject, 'CN=Test Signer, O=Acme, C=ES');
    assert.equal(cert.display_name, 'Work');
    assert.equal(cert.issuer, 'Root CA');
    assert.match(cert.thumbprint, /^[0-9A-F]{40}$/);
    assert.equal(cert.has_private_key, true);
  });

  it('stamps the last page with the certificate from the database and the viewer shows the stamp', async () => {
    const { driver } = app;
    await openWizard(driver);
    assert.equal(await driver.executeScript(`return document.querySelector('.sign-cert-card-name').textContent`), 'Work');
    await click(driver, '.sign-next-btn');
    await driver.wait(until.elementLocated(By.css(".sign-placement-options")), 30000);
    const reason = await driver.findElement(By.css('.sign-input-reason'));
    await reason.sendKeys('Approval');
    await click(driver, '.sign-next-btn');
    await driver.wait(until.elementLocated(By.css(".sign-summary")), 30000);
    await click(driver, '.sign-submit-btn');
    await driver.wait(until.elementLocated(By.css(".sign-success")), 30000);
    await click(driver, '.tool-modal-footer .tool-btn-secondary');

    // The viewer reloads the tab's new bytes; the stamp's texts are in the last page's text layer only.
    // Scrolled again on every look: the view is rebuilt while the new document loads.
    const scrolledTo = (where, n) =>
      `const v = document.querySelector('.viewer'); if (v) v.scrollTop = ${where};` + pageText(n).replace(/^return /, ' return ');
    const last = await pageUntil(driver, scrolledTo('v.scrollHeight', 3), (t) => t?.includes('DIGITALLY SIGNED'), 'the stamp on page 3', 60000);
    assert.match(last, /DIGITALLY SIGNED\s*By: Work\s*Date: .+\s*Reason: Approval\s*Cert: Root CA/);
    const first = await pageUntil(driver, scrolledTo('0', 1), (t) => t?.includes('Page 1'), 'page 1 again', 60000);
    assert.ok(!first.includes('SIGNED'), first);
  });

  it('shows a user who never made a certificate database the view of no certificates, not an error', async () => {
    const { driver } = app;
    rmSync(path.join(signer.home, '.pki'), { recursive: true, force: true });
    await driver.wait(async () => !(await driver.executeScript(`return document.querySelector('.tool-modal')`)), 30000);
    if (!(await driver.executeScript(`return document.querySelector('.tools-panel')`))) await click(driver, '.toolbar-btn .lucide-wrench');
    const cards = await driver.wait(until.elementsLocated(By.css('.tool-card')), 30000);
    await untilSettled(driver, '.tools-panel');
    await cards[cards.length - 1].click();
    await driver.wait(until.elementLocated(By.css('.sign-cert-empty')), 30000);
    assert.equal(await driver.executeScript(`return document.querySelector('.sign-cert-error')`), null);
  });
});

/** A one-page document whose media and crop boxes start at 100, 100, with "Page 1" near its top. */
async function writeShiftedPdf(file) {
  const doc = await PDFDocument.create();
  const font = await doc.embedFont(StandardFonts.Helvetica);
  const page = doc.addPage([612, 792]);
  page.setMediaBox(100, 100, 612, 792);
  page.setCropBox(100, 100, 612, 792);
  page.drawText('Page 1', { x: 172, y: 796, size: 24, font });
  writeFileSync(file, await doc.save());
  return file;
}

describe('placing the stamp in the real window', () => {
  let signer;
  let app;

  before(async () => {
    signer = await startSigner((home) => writeShiftedPdf(path.join(home, 'shifted.pdf')));
    app = signer.app;
  });

  after(() => signer?.end());

  it('lays the mock page inside its drawing area, the page buttons and fields clear of it', async () => {
    const { driver } = app;
    await openWizard(driver);
    await click(driver, '.sign-next-btn');
    await driver.wait(until.elementLocated(By.css('.sign-placement-options')), 30000);
    await driver.executeScript("document.querySelectorAll('.sign-placement-opt')[1].click()");
    await driver.executeScript("[...document.querySelectorAll('.sign-page-opt')].pop().click()");
    await untilSettled(driver, '.sign-draw-preview-page');

    const layout = await driver.executeScript(`
      const box = (css) => document.querySelector(css).getBoundingClientRect();
      const area = box('.sign-draw-preview');
      const page = box('.sign-draw-preview-page');
      const style = getComputedStyle(document.querySelector('.sign-draw-preview'));
      const inner = area.height - parseFloat(style.paddingTop) - parseFloat(style.paddingBottom)
        - parseFloat(style.borderTopWidth) - parseFloat(style.borderBottomWidth);
      // Each control brought into the body's view first, then found at its own centre, not under the page.
      const hit = (el) => {
        el.scrollIntoView({ block: 'nearest' });
        const r = el.getBoundingClientRect();
        return el.contains(document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2));
      };
      const controls = [...document.querySelectorAll('.sign-page-opt, .sign-input')];
      return {
        areaHeight: area.height,
        fillsInnerHeight: Math.abs(page.height - inner) < 1,
        proportion: page.width / page.height,
        centred: Math.abs((page.left - area.left) - (area.right - page.right)) < 1,
        inside: page.top >= area.top && page.bottom <= area.bottom && page.left >= area.left && page.right <= area.right,
        unreachable: controls.filter((c) => !hit(c)).map((c) => c.className),
        fieldGap: box('.sign-input-pages').top - box('.sign-page-options').bottom,
      };`);
    assert.ok(layout.areaHeight <= 200, `area ${layout.areaHeight} px high`);
    assert.ok(layout.inside, JSON.stringify(layout));
    assert.ok(layout.fillsInnerHeight, JSON.stringify(layout));
    assert.ok(Math.abs(layout.proportion - 210 / 297) < 0.01, JSON.stringify(layout));
    assert.ok(layout.centred, JSON.stringify(layout));
    assert.deepEqual(layout.unreachable, []);
    // --space-2 below the buttons.
    assert.equal(layout.fieldGap, 8);
  });

  it('stamps inside the visible page of a document whose boxes start at 100, 100', async () => {
    const { driver } = app;
    // Back to the preset corner and the last page, then sign.
    await driver.executeScript("document.querySelectorAll('.sign-placement-opt')[0].click()");
    await driver.executeScript("document.querySelectorAll('.sign-page-opt')[1].click()");
    await click(driver, '.sign-next-btn');
    await driver.wait(until.elementLocated(By.css('.sign-summary')), 30000);
    await click(driver, '.sign-submit-btn');
    await driver.wait(until.elementLocated(By.css('.sign-success')), 30000);
    await click(driver, '.tool-modal-footer .tool-btn-secondary');

    await pageUntil(driver, pageText(1), (t) => t?.includes('DIGITALLY SIGNED'), 'the stamp', 60000);
    const placed = await pageUntil(
      driver,
      `const page = document.querySelector('.viewer-page[data-page-number="1"]');
       const span = [...page.querySelectorAll('.viewer-text-layer span')].find((s) => s.textContent.includes('DIGITALLY SIGNED'));
       if (!span) return null;
       const p = page.getBoundingClientRect();
       const r = span.getBoundingClientRect();
       return { inside: r.left >= p.left && r.right <= p.right && r.top >= p.top && r.bottom <= p.bottom, page: [p.left, p.top, p.right, p.bottom], text: [r.left, r.top, r.right, r.bottom] };`,
      (v) => v !== null,
      'the stamp in the text layer',
    );
    assert.ok(placed.inside, JSON.stringify(placed));
    // Near the page's bottom-right corner, where the preset puts it.
    const [, top, right, bottom] = placed.page;
    assert.ok(placed.text[1] > top + (bottom - top) * 0.8 && placed.text[0] > right - (right - placed.page[0]) * 0.5, JSON.stringify(placed));
  });
});
