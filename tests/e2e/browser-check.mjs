// browser-check.mjs PAGE.html...
//
// Loads each page in the installed Chromium (headless, through puppeteer-core; no browser is
// downloaded) and prints one JSON object: for each page, whether any script ran and what the
// DOM holds. Pages are read from the file system; the browser is offline.
//
// Script detection: every page gets a trap before its own code runs. Hostile payloads in the
// tests call window.__xss(); alert/confirm/prompt count too, as does any dialog. After the load
// every element is hovered over and every link clicked, so that event handlers and
// javascript: addresses would run if the page carried them.
//
// Output: {"pages": [{"file", "xss": [...], "cases": {name: {tag, attrs, text, html, children}},
//                     "title", "lang", "dir", "body_text", "scripts"}]}
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

const files = process.argv.slice(2);
if (files.length === 0) {
  console.error('usage: browser-check.mjs PAGE.html...');
  process.exit(2);
}

const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'chromium-profile-'));
const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
  `--user-data-dir=${profile}`];
if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');

const browser = await puppeteer.launch({ executablePath: '/usr/bin/chromium', headless: true, args,
  userDataDir: profile });
const out = { pages: [] };
try {
  for (const file of files) {
    const page = await browser.newPage();
    const xss = [];
    await page.exposeFunction('__report_xss', (what) => { xss.push(String(what)); });
    await page.evaluateOnNewDocument(() => {
      window.__xss = (what) => window.__report_xss(what === undefined ? 'called' : what);
      for (const name of ['alert', 'confirm', 'prompt']) {
        window[name] = (what) => window.__report_xss(`${name}:${what}`);
      }
    });
    page.on('dialog', async (d) => { xss.push(`dialog:${d.message()}`); await d.dismiss(); });
    // Nothing leaves the machine: any request that is not the page itself is refused.
    await page.setRequestInterception(true);
    const target = 'file://' + path.resolve(file);
    page.on('request', (r) => (r.url() === target ? r.continue() : r.abort()));
    await page.goto(target, { waitUntil: 'load' });

    // Provoke handlers: hover over everything, click every link (without leaving the page).
    await page.evaluate(() => {
      for (const a of document.querySelectorAll('a')) {
        a.addEventListener('click', (e) => {
          if (!String(a.href).startsWith('javascript:')) e.preventDefault();
        });
      }
    });
    for (const el of await page.$$('body *')) {
      try { await el.hover(); } catch { /* not visible */ }
    }
    for (const el of await page.$$('a')) {
      try { await el.click(); } catch { /* not clickable */ }
    }
    await new Promise((r) => setTimeout(r, 100));

    const dom = await page.evaluate(() => {
      const describe = (el) => ({
        tag: el.tagName.toLowerCase(),
        attrs: Object.fromEntries([...el.attributes].map((a) => [a.name, a.value])),
        text: el.textContent,
        html: el.innerHTML,
        href: el.href === undefined ? null : String(el.href),
        children: [...el.children].map((c) => ({
          tag: c.tagName.toLowerCase(),
          attrs: Object.fromEntries([...c.attributes].map((a) => [a.name, a.value])),
          text: c.textContent,
          protocol: c.protocol === undefined ? null : c.protocol,
          children: c.children.length,
        })),
      });
      const cases = {};
      for (const el of document.querySelectorAll('[data-case]')) cases[el.dataset.case] = describe(el);
      return {
        cases,
        title: document.title,
        lang: document.documentElement.getAttribute('lang'),
        dir: document.documentElement.getAttribute('dir'),
        body_text: document.body ? document.body.innerText : '',
        scripts: document.scripts.length,
        handlers: [...document.querySelectorAll('*')].flatMap((el) =>
          [...el.attributes].filter((a) => a.name.startsWith('on')).map((a) => `${el.tagName}:${a.name}`)),
      };
    });
    out.pages.push({ file, xss, ...dom });
    await page.close();
  }
} finally {
  await browser.close();
  fs.rmSync(profile, { recursive: true, force: true });
}
process.stdout.write(JSON.stringify(out));
