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
//   POST /mode      {jwks?, callback?, delayMs?}            -> sets how the service answers
//                   (callback "custom" answers {status, body, headers} as given)
//   GET  /received  -> the recorded call-backs (method, url, headers, body), oldest first
//   GET  /stats     -> {jwks: number of key-set requests, callbacks: number of call-backs}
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
  mode = { jwks: 'ok', callback: 'ok', delayMs: 0 };
  received = [];
  stats = { jwks: 0, callbacks: 0 };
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

async function serveJwks(req, res) {
  stats.jwks += 1;
  switch (mode.jwks) {
    case 'ok': return send(res, 200, { keys: [publicJwk] });
    case '404': return send(res, 404, 'no such key set', { 'Content-Type': 'text/plain' });
    case 'list': return send(res, 200, []);
    case 'garbage': return send(res, 200, 'this is not JSON', { 'Content-Type': 'text/plain' });
    case 'redirect-http':
      res.writeHead(302, { Location: 'http://dashboard.example.net/.well-known/jwks.json', 'Content-Length': 0 });
      return res.end();
    default: return send(res, 500, { message: `unknown jwks mode ${mode.jwks}` });
  }
}

async function serveCallback(req, res) {
  const body = await readBody(req);
  stats.callbacks += 1;
  received.push({ method: req.method, url: req.url, headers: req.headers, body });
  if (mode.delayMs) await sleep(mode.delayMs);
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
