import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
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

describe('the certificate listing and the signature stamp in the real window', () => {
  let display;
  let app;
  let home;

  before(async () => {
    // A user whose NSS database holds one certificate with its key (and the root without one).
    home = mkdtempSync(path.join(os.tmpdir(), 'ostrel-sign-home-'));
    execFileSync('bash', [path.join(ROOT, 'tests/fixtures/make-nssdb.sh'), home, '1']);
    const pdf = await writePdf(path.join(home, 'contract.pdf'), { pages: 3 });
    display = await startDisplay();
    app = await startOstrel({ display: display.display, env: { HOME: home }, args: [pdf] });
    await waitForPage(app.driver);
  });

  after(async () => {
    await app?.end();
    await display?.stop();
    rmSync(home, { recursive: true, force: true });
  });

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
    await pageUntil(driver, pageText(1), (t) => t?.includes('Page 1'), 'the document');
    await click(driver, '.toolbar-btn .lucide-wrench');
    const cards = await driver.wait(until.elementsLocated(By.css(".tool-card")), 30000);
    await untilSettled(driver, '.tools-panel');
    await cards[cards.length - 1].click();
    await untilSettled(driver, '.tool-modal');

    await click(driver, '.sign-cert-card');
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
    rmSync(path.join(home, '.pki'), { recursive: true, force: true });
    await driver.wait(async () => !(await driver.executeScript(`return document.querySelector('.tool-modal')`)), 30000);
    if (!(await driver.executeScript(`return document.querySelector('.tools-panel')`))) await click(driver, '.toolbar-btn .lucide-wrench');
    const cards = await driver.wait(until.elementsLocated(By.css('.tool-card')), 30000);
    await untilSettled(driver, '.tools-panel');
    await cards[cards.length - 1].click();
    await driver.wait(until.elementLocated(By.css('.sign-cert-empty')), 30000);
    assert.equal(await driver.executeScript(`return document.querySelector('.sign-cert-error')`), null);
  });
});
