import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { ROOT, inPage, startDisplay, startOstrel, waitForPage } from './harness.mjs';

describe('the certificate listing in the real window', () => {
  let display;
  let app;
  let home;

  before(async () => {
    // A user whose NSS database holds one certificate with its key (and the root without one).
    home = mkdtempSync(path.join(os.tmpdir(), 'ostrel-sign-home-'));
    execFileSync('bash', [path.join(ROOT, 'tests/fixtures/make-nssdb.sh'), home, '1']);
    display = await startDisplay();
    app = await startOstrel({ display: display.display, env: { HOME: home } });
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
});
