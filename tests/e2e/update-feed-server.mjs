// A local HTTPS update feed for the update tests and benchmark, on 127.0.0.1 only.
//   node update-feed-server.mjs <folder>
// Makes a test CA and a server certificate for 127.0.0.1 in <folder> when they are missing (the client
// trusts <folder>/ca.pem through SSL_CERT_FILE), then prints "port <n>" and serves the routes of
// <folder>/routes.json, read again for every request:
//   { "/path": { "status": 204 } | { "json": {...} } | { "text": "..." }
//              | { "file": "name", "dropAfter": <bytes>, "chunked": true } | { "silent": true }
//              | { "endless": true } | { "trickle": true } | { "announce": <bytes> } }
// "endless" sends bytes without end (stopped after 1 GiB or 60 s), "trickle" one byte a second (for at
// most 120 s), "announce" a Content-Length of that many bytes and then a few bytes only.
import { execFileSync } from 'node:child_process';
import { createReadStream, existsSync, readFileSync, statSync } from 'node:fs';
import https from 'node:https';
import path from 'node:path';

const dir = path.resolve(process.argv[2] ?? '.');

function makeCertificates() {
  const run = (...args) => execFileSync('openssl', args, { cwd: dir, stdio: ['ignore', 'ignore', 'pipe'] });
  const ec = ['-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes'];
  run('req', '-x509', ...ec, '-keyout', 'ca.key', '-out', 'ca.pem', '-days', '2', '-subj', '/CN=Ostrel test CA',
    '-addext', 'basicConstraints=critical,CA:TRUE', '-addext', 'keyUsage=critical,keyCertSign,cRLSign');
  run('req', ...ec, '-keyout', 'server.key', '-out', 'server.csr', '-subj', '/CN=127.0.0.1');
  execFileSync('sh', ['-c', 'printf "subjectAltName=IP:127.0.0.1\\nbasicConstraints=CA:FALSE\\nextendedKeyUsage=serverAuth\\n" > server.ext'], { cwd: dir });
  run('x509', '-req', '-in', 'server.csr', '-CA', 'ca.pem', '-CAkey', 'ca.key', '-CAcreateserial',
    '-out', 'server.pem', '-days', '2', '-extfile', 'server.ext');
}

if (!existsSync(path.join(dir, 'server.pem'))) makeCertificates();

function routes() {
  try {
    return JSON.parse(readFileSync(path.join(dir, 'routes.json'), 'utf8'));
  } catch {
    return {};
  }
}

const server = https.createServer(
  { key: readFileSync(path.join(dir, 'server.key')), cert: readFileSync(path.join(dir, 'server.pem')) },
  (req, res) => {
    const route = routes()[decodeURIComponent(req.url.split('?')[0])];
    if (!route) {
      res.writeHead(404).end();
      return;
    }
    if (route.silent) return; // holds the request open and never answers
    if (route.endless || route.trickle) {
      res.writeHead(200, { 'Content-Type': 'application/gzip' });
      const started = Date.now();
      let sent = 0;
      const piece = Buffer.alloc(route.endless ? 64 * 1024 : 1, 0x55);
      const more = () => {
        if (res.destroyed || sent >= (1 << 30) || Date.now() - started > (route.endless ? 60000 : 120000)) {
          res.end();
          return;
        }
        sent += piece.length;
        if (route.trickle) {
          res.write(piece);
          setTimeout(more, 1000);
        } else if (res.write(piece)) {
          setImmediate(more);
        } else {
          res.once('drain', more);
        }
      };
      res.on('close', () => res.destroy());
      more();
      return;
    }
    if (route.announce !== undefined) {
      res.writeHead(200, { 'Content-Type': 'application/gzip', 'Content-Length': String(route.announce) });
      res.write(Buffer.alloc(16, 0x55));
      setTimeout(() => req.socket.destroy(), 200);
      return;
    }
    if (route.status && !route.file && !route.json && !route.text) {
      res.writeHead(route.status).end();
      return;
    }
    if (route.json || route.text !== undefined) {
      const body = route.json ? JSON.stringify(route.json) : route.text;
      res.writeHead(route.status ?? 200, { 'Content-Type': 'application/json' }).end(body);
      return;
    }
    const file = path.join(dir, route.file);
    const size = statSync(file).size;
    const headers = { 'Content-Type': 'application/gzip' };
    if (!route.chunked) headers['Content-Length'] = String(size);
    res.writeHead(route.status ?? 200, headers);
    const stream = createReadStream(file, route.dropAfter !== undefined ? { end: route.dropAfter - 1 } : {});
    if (route.dropAfter !== undefined) {
      // Sends the first bytes, then drops the connection as a failing server would.
      stream.on('end', () => setTimeout(() => req.socket.destroy(), 50));
      stream.pipe(res, { end: false });
    } else {
      stream.pipe(res);
    }
  },
);
server.listen(0, '127.0.0.1', () => {
  process.stdout.write(`port ${server.address().port}\n`);
});
process.on('SIGTERM', () => process.exit(0));
