// The simulated WordPress dashboard service of the end-to-end tests.
//
//   node dashboard.mjs --cert server.pem --key server.key [--port 443] [--control 8081]
//
// On the HTTPS port (127.0.0.1) it serves what the real service serves to this server:
//   GET  /.well-known/jwks.json   the published key set (one RS256 key, with its kid)
//   POST /callback...             the call-back that receives the API token; every request is
//                                 recorded, and the answer is whatever the test asked for
// On the control port (plain HTTP, 127.0.0.1 only) the test drives it:
//   POST /sign      {claims, alg?, key?, kid?, expIn?, noExp?} -> the compact token text
//   POST /mode      {jwks?, callback?, delayMs?, closeIdle?} -> sets how the service answers
//                   (callback "custom" answers {status, body, headers} as given)
//                   Hostile answers, for the key set and the call-back alike:
//                     "drip"   200, then one byte of the body every dripMs (default 1000), forever
//                     "huge"   200 and hugeBytes (default 300 MiB) of body; with hugeChunked no
//                              Content-Length (chunked), else the length announced up front
//                     "hold"   no answer at all: the request is held open (counted in stats.held)
//                   Call-back only: "echo" answers echoStatus (default 400) with the api_key it got
//                   in its errors, message and reason phrase. closeIdle: a call-back that arrives
//                   on a kept-alive connection that already served a request is not answered: the
//                   connection is closed at once (recorded with dropped: true).
//   GET  /received  -> the recorded call-backs (method, url, headers, body), oldest first
//   GET  /stats     -> {jwks: number of key-set requests, callbacks: number of call-backs,
//                       held: requests being held open now}
//   POST /reset     -> forgets what was recorded and goes back to the normal answers
// Tokens are signed with the npm package jose, a JOSE implementation independent of the one
// under test. The "good" key is the one in the key set; the "other" key has the same kid but
// is not published, so a token signed with it must fail signature verification.
import { readFileSync } from 'node:fs';
import http from 'node:http';
import https from 'node:https';
import { SignJWT, exportJWK, generateKeyPair } from 'jose';

function option(name, fallback) {
  const i = process.argv.indexOf(`--${name}`);
  return i >= 0 ? process.argv[i + 1] : fallback;
}

const KID = 'dashboard-key-1';
const HS_SECRET = new TextEncoder().encode('a shared secret that the dashboard never uses');
const keys = {
  good: await generateKeyPair('RS256', { modulusLength: 2048 }),
  other: await generateKeyPair('RS256', { modulusLength: 2048 }),
};
const publicJwk = { ...(await exportJWK(keys.good.publicKey)), kid: KID, alg: 'RS256', use: 'sig' };

let mode = {};
let received = [];
let stats = { jwks: 0, callbacks: 0 };
function reset() {
  mode = { jwks: 'ok', callback: 'ok', delayMs: 0, closeIdle: false };
  received = [];
  stats = { jwks: 0, callbacks: 0, held: 0 };
}
reset();

function readBody(req) {
  return new Promise((resolve) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => resolve(Buffer.concat(chunks).toString('utf8')));
  });
}

function send(res, status, body, headers = {}) {
  const text = typeof body === 'string' ? body : JSON.stringify(body);
  res.writeHead(status, { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(text), ...headers });
  res.end(text);
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The hostile answers both endpoints can give; false when the mode is not one of them.
async function hostile(name, req, res) {
  switch (name) {
    case 'drip': {
      res.writeHead(200, { 'Content-Type': 'application/json', 'Content-Length': 1000000 });
      const every = mode.dripMs ?? 1000;
      while (!res.destroyed && !req.socket.destroyed) {
        res.write('{');
        await sleep(every);
      }
      return true;
    }
    case 'huge': {
      const total = mode.hugeBytes ?? 300 * 1024 * 1024;
      const headers = { 'Content-Type': 'application/json' };
      if (!mode.hugeChunked) headers['Content-Length'] = total;
      res.writeHead(200, headers);
      const chunk = Buffer.alloc(64 * 1024, 0x20);
      let sent = 0;
      const ended = new Promise((r) => { res.on('close', r); });
      while (sent < total && !res.destroyed) {
        const n = Math.min(chunk.length, total - sent);
        sent += n;
        if (!res.write(n === chunk.length ? chunk : chunk.subarray(0, n))) {
          await Promise.race([new Promise((r) => res.once('drain', r)), ended]);
        }
      }
      if (!res.destroyed) res.end();
      return true;
    }
    case 'hold': {
      stats.held += 1;
      await new Promise((r) => { res.on('close', r); });
      stats.held -= 1;
      return true;
    }
    default: return false;
  }
}

async function serveJwks(req, res) {
  stats.jwks += 1;
  req.socket.served = (req.socket.served ?? 0) + 1;
  if (await hostile(mode.jwks, req, res)) return;
  switch (mode.jwks) {
    case 'ok': return send(res, 200, { keys: [publicJwk] });
    case '404': return send(res, 404, 'no such key set', { 'Content-Type': 'text/plain' });
    case 'list': return send(res, 200, []);
    case 'garbage': return send(res, 200, 'this is not JSON', { 'Content-Type': 'text/plain' });
    case 'redirect-http':
      res.writeHead(302, { Location: 'http://dashboard.example.net/.well-known/jwks.json', 'Content-Length': 0 });
      return res.end();
    case 'redirect-elsewhere':
      res.writeHead(302, { Location: 'https://dashboard.example.net.evil.org/.well-known/jwks.json', 'Content-Length': 0 });
      return res.end();
    default: return send(res, 500, { message: `unknown jwks mode ${mode.jwks}` });
  }
}

async function serveCallback(req, res) {
  const body = await readBody(req);
  const reused = (req.socket.served ?? 0) > 0;
  req.socket.served = (req.socket.served ?? 0) + 1;
  if (mode.closeIdle && reused) {
    received.push({ method: req.method, url: req.url, headers: req.headers, body, dropped: true });
    return req.socket.destroy();
  }
  stats.callbacks += 1;
  received.push({ method: req.method, url: req.url, headers: req.headers, body });
  if (mode.delayMs) await sleep(mode.delayMs);
  if (await hostile(mode.callback, req, res)) return;
  switch (mode.callback) {
    case 'ok': return send(res, 200, { status: 'connected' });
    case 'empty': res.writeHead(204); return res.end();
    case 'errors': return send(res, 422, { errors: [{ message: 'The server is already linked to another account.' }, 'Try again later.'] });
    case 'reject': return send(res, 200, { message: 'The dashboard refused this server.' });
    case '500': return send(res, 500, '<html>internal error</html>', { 'Content-Type': 'text/html' });
    case '302':
      res.writeHead(302, { Location: '/callback-elsewhere', 'Content-Length': 0 });
      return res.end();
    case 'drop': return req.socket.destroy();
    case 'echo': {
      let key = '';
      try { key = JSON.parse(body).api_key ?? ''; } catch { key = body; }
      const secret = key.slice(key.indexOf(':') + 1);
      const text = JSON.stringify({ errors: [{ message: `The key ${key} is not accepted.` }, secret],
        message: `Got ${key}` });
      res.statusMessage = `Refused ${secret}`;
      res.writeHead(mode.echoStatus ?? 400, { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(text) });
      return res.end(text);
    }
    case 'custom':
      res.writeHead(mode.status, { 'Content-Length': Buffer.byteLength(mode.body ?? ''), ...(mode.headers ?? {}) });
      return res.end(mode.body ?? '');
    default: return send(res, 500, { message: `unknown callback mode ${mode.callback}` });
  }
}

const service = https.createServer(
  { cert: readFileSync(option('cert')), key: readFileSync(option('key')) },
  (req, res) => {
    const path = req.url.split('?')[0];
    if (req.method === 'GET' && path === '/.well-known/jwks.json') return serveJwks(req, res);
    if (path.startsWith('/callback')) return serveCallback(req, res);
    return send(res, 404, { message: 'not found' });
  });

async function sign({ claims = {}, alg = 'RS256', key = 'good', kid = KID, expIn = 300, noExp = false }) {
  const payload = { ...claims };
  if (!noExp && payload.exp === undefined) payload.exp = Math.floor(Date.now() / 1000) + expIn;
  const header = { alg, typ: 'JWT' };
  if (kid) header.kid = kid;
  const secret = alg.startsWith('HS') ? HS_SECRET : keys[key].privateKey;
  return new SignJWT(payload).setProtectedHeader(header).sign(secret);
}

const control = http.createServer(async (req, res) => {
  try {
    const body = req.method === 'POST' ? await readBody(req) : '';
    const args = body ? JSON.parse(body) : {};
    if (req.url === '/sign') return send(res, 200, await sign(args), { 'Content-Type': 'text/plain' });
    if (req.url === '/mode') { mode = { ...mode, ...args }; return send(res, 200, mode); }
    if (req.url === '/received') return send(res, 200, received);
    if (req.url === '/stats') return send(res, 200, stats);
    if (req.url === '/reset') { reset(); return send(res, 200, mode); }
    if (req.url === '/ready') return send(res, 200, { ready: true });
    return send(res, 404, { message: 'not found' });
  } catch (e) {
    return send(res, 500, { message: String(e) });
  }
});

service.listen(Number(option('port', '443')), '127.0.0.1', () => {
  control.listen(Number(option('control', '8081')), '127.0.0.1', () => {
    process.stdout.write('ready\n');
  });
});
