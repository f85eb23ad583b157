// A real browser submits a form: headless Chromium (Debian's, through puppeteer-core) opens the
// page, attaches the files, submits and prints the answer page's text on standard output.
//
//   node form-browser.mjs --url URL --user U --password P --file NAME=PATH... [--upload-kbps N]
//
// Each --file attaches PATH to the page's file input NAME. --upload-kbps throttles the upload
// (DevTools network emulation), so that a progress reader has time to watch it.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import puppeteer from 'puppeteer-core';

function options(name) {
  const out = [];
  for (let i = 2; i < process.argv.length; ++i) if (process.argv[i] === `--${name}`) out.push(process.argv[i + 1]);
  return out;
}
const [url] = options('url');
const [user] = options('user');
const [password] = options('password');
const [kbps] = options('upload-kbps');

const profile = mkdtempSync(join(tmpdir(), 'form-browser-'));
const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
              '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`];
if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
const browser = await puppeteer.launch({ executablePath: '/usr/bin/chromium', ignoreDefaultArgs: true, args,
                                         headless: true, timeout: 60000 });
try {
  const page = await browser.newPage();
  await page.authenticate({ username: user, password });
  await page.goto(url, { waitUntil: 'load' });
  if (kbps) {
    const cdp = await page.createCDPSession();
    await cdp.send('Network.enable');
    await cdp.send('Network.emulateNetworkConditions',
                   { offline: false, latency: 0, downloadThroughput: -1, uploadThroughput: Number(kbps) * 1024 });
  }
  for (const spec of options('file')) {
    const at = spec.indexOf('=');
    const input = await page.$(`input[type=file][name="${spec.slice(0, at)}"]`);
    await input.uploadFile(spec.slice(at + 1));
  }
  await Promise.all([page.waitForNavigation({ waitUntil: 'load', timeout: 120000 }), page.click('#send')]);
  process.stdout.write(await page.evaluate(() => document.body.innerText));
} finally {
  await browser.close();
  rmSync(profile, { recursive: true, force: true });
}
