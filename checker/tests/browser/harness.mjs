// What the browser tests share: Chromium, the pages made from fixtures, and
// a watch on everything a page does that it must not.

import { chromium } from 'playwright-core';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

export const here = dirname(fileURLToPath(import.meta.url));
const python = process.env.PYTHON || 'python3';

// run.sh has found these, or said why the tests are skipped.
export async function launch() {
  return chromium.launch({
    executablePath: process.env.CHROMIUM,
    args: ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
}

const scratch = mkdtempSync(join(tmpdir(), 'report-page-'));
export function removeScratch() {
  rmSync(scratch, { recursive: true, force: true });
}

export function fixture(name) {
  return JSON.parse(readFileSync(join(here, 'fixtures', name + '.json'), 'utf8'));
}

// makePage(name, document?): writes the page of a fixture, or of a document
// made from one, as the checker does, and returns its path.
export function makePage(name, document) {
  let source = join(here, 'fixtures', name + '.json');
  if (document) {
    source = join(scratch, name + '.json');
    writeFileSync(source, JSON.stringify(document));
  }
  const report = join(scratch, name + '.html');
  execFileSync(python, [join(here, 'make-page.py'), source, report], { stdio: 'inherit' });
  return report;
}

export function makeIndex(name, rows) {
  const index = join(scratch, name + '.html');
  execFileSync(python, ['-c', 'import json, sys, page; page.write_index(sys.argv[1], json.load(sys.stdin))', index],
    { input: JSON.stringify(rows), cwd: join(here, '..', '..'), stdio: ['pipe', 'inherit', 'inherit'] });
  return index;
}

// open(context, path, hash?): the page, and what it did that it must not:
// requests other than its own file, dialogs, errors, console messages and
// CSP violations.  A request that the policy blocks never reaches the
// network layer, so the violations are watched in the page as well.
export async function open(context, path, hash = '') {
  const page = await context.newPage();
  const url = pathToFileURL(path).href;
  const faults = [];
  // Chromium reports a request that the policy blocked too, as failed.
  const requests = new Map();
  page.on('request', (request) => {
    if (request.url().split('#')[0] !== url) requests.set(request, 'not finished');
  });
  page.on('requestfinished', (request) => requests.has(request) && requests.set(request, 'loaded'));
  page.on('requestfailed', (request) => requests.has(request) && requests.set(request, request.failure().errorText));
  page.on('dialog', (dialog) => {
    faults.push('dialog ' + dialog.message());
    dialog.dismiss().catch(() => {});
  });
  page.on('pageerror', (error) => faults.push('page error ' + error.message));
  page.on('console', (message) => faults.push('console ' + message.type() + ' ' + message.text()));
  await page.addInitScript(() => {
    window.violations = [];
    document.addEventListener('securitypolicyviolation',
      (event) => window.violations.push(event.violatedDirective + ' ' + event.blockedURI));
  });
  await page.goto(url + hash);
  page.faults = async () => {
    // Each request's outcome is on its way: wait for it, a moment at most.
    for (let wait = 0; wait < 20 && [...requests.values()].includes('not finished'); wait++) {
      await page.waitForTimeout(100);
    }
    return faults.concat([...requests].map(([request, outcome]) => `request ${request.url()} ${outcome}`),
      await page.evaluate(() => window.violations.map((v) => 'CSP ' + v)));
  };
  return page;
}

// What the page shows of its run at the moment, as a reader would read it.
export async function snapshot(page) {
  return page.evaluate(() => {
    const text = (selector) => document.querySelector(selector).textContent;
    const current = [...document.querySelectorAll('#source li[aria-current]')];
    return {
      position: text('#position'),
      hash: location.hash,
      status: text('#status'),
      lines: current.map((line) => [line.getAttribute('aria-current'), line.querySelector('.arrow').textContent,
        line.querySelector('.num').textContent]),
      frames: [...document.querySelectorAll('#frames > li.frame')].map((frame) => ({
        head: frame.querySelector('.head').textContent,
        current: frame.getAttribute('aria-current'),
        folded: Boolean(frame.querySelector('details')),
        values: [...frame.querySelectorAll('dd')].map((dd) => dd.previousElementSibling.textContent + ' = ' + dd.textContent),
      })),
      stdout: text('#stdout'),
      end: document.querySelector('#end').hidden ? null : text('#end'),
    };
  });
}

// The function names of a snapshot's frames, main first.
export function functions(shot) {
  return shot.frames.map((frame) => frame.head.replace(/^\u25b6 /, '').replace(/,.*/, ''));
}
