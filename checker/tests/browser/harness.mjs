// What the browser tests share: Chromium, the pages made from fixtures, and
// a watch on everything a page does that it must not.

import { chromium } from 'playwright-core';
import { execFile, execFileSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

export const here = dirname(fileURLToPath(import.meta.url));
export const root = join(here, '..', '..', '..');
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
// A new folder NAME of this run's own, removed with the rest.
export function scratchFolder(name) {
  const folder = join(scratch, name);
  mkdirSync(folder);
  return folder;
}
export function removeScratch() {
  rmSync(scratch, { recursive: true, force: true });
}

// checker/check on SUBMISSIONS, with --expect EXPECT when given: resolves
// to the results folder once it has written a page of each, which it does
// whether the submission passes (status 0) or not (status 1).
function check(output, submissions, expect) {
  const args = [join(root, 'checker', 'check'), '--jobs', '4', '--output', output]
    .concat(expect ? ['--expect', expect] : [], ['--'], submissions);
  return new Promise((resolve, reject) => {
    execFile(python, args, { maxBuffer: 1 << 24 }, (error, stdout, stderr) => {
      if (error && error.code !== 1) {
        reject(new Error(`checker/check exited with ${error.code ?? error.signal}:\n${stdout}${stderr}`));
      } else {
        resolve(output);
      }
    });
  });
}

// The runs that the checker really made: the project's main.cpp, exercise
// 2's broken multiplier, exercise 3's chain of four, exercise 4's skipped level,
// factorial2 calling itself, a level with an endless
// loop, a level that prints "debug", a level without temp, a temp never
// set, the line on standard error, a global counter, a hard-coded 6, and a hostile program.  Maps each to its report.html and its
// results.json, read.
export async function checkerRuns() {
  const made = join(scratch, 'submissions');
  const exercise = (name, patch) => {
    mkdirSync(join(made, name), { recursive: true });
    copyFileSync(join(root, 'main.cpp'), join(made, name, 'main.cpp'));
    execFileSync('git', ['apply', '--include=main.cpp', join(root, 'exercises', patch)],
      { cwd: join(made, name), stdio: 'inherit' });
    return join(made, name);
  };
  // main.cpp with one change of a learner's: FROM replaced by TO.
  const edited = (name, from, to) => {
    const source = readFileSync(join(root, 'main.cpp'), 'utf8');
    if (!source.includes(from)) throw new Error(`main.cpp has no ${JSON.stringify(from)} to change`);
    mkdirSync(join(made, name), { recursive: true });
    writeFileSync(join(made, name, 'main.cpp'), source.replace(from, to));
    return join(made, name);
  };
  const selfCall = edited('self-call', 'const int temp = factorial1();', 'const int temp = factorial2();');
  const debug = edited('debug-level', 'int factorial1()\n{\n', 'int factorial1()\n{\n    std::cout << "debug";\n');
  const four = exercise('four-levels', '3-longer-chain.patch');
  const skipped = exercise('skipped-level', '4-skip-a-level.patch');
  const multiplier = exercise('broken-multiplier', '2-break-a-multiplier.patch');
  const expect = join(made, 'four-levels.txt');
  writeFileSync(expect, 'The factorial of 4 == 24 (should be 24)\n');
  const [three, fourOut] = await Promise.all([
    check(join(scratch, 'runs'), [join(root, 'main.cpp'), skipped, multiplier, selfCall, debug,
      ...['endless-factorial2', 'no-temp', 'unset-temp', 'line-on-stderr', 'global-counter', 'literal-six']
        .map((name) => join(root, 'checker', 'tests', 'submissions', name + '.cpp')), join(here, 'hostile.cpp')]),
    check(join(scratch, 'runs-of-four'), [four], expect),
  ]);
  const runs = {};
  for (const [name, folder] of [['project', join(three, 'main')], ['skipped-level', join(three, 'skipped-level')],
    ['broken-multiplier', join(three, 'broken-multiplier')], ['self-call', join(three, 'self-call')],
    ['endless-loop', join(three, 'endless-factorial2')], ['hostile', join(three, 'hostile')],
    ['debug-level', join(three, 'debug-level')], ['no-temp', join(three, 'no-temp')],
    ['unset-temp', join(three, 'unset-temp')], ['line-on-stderr', join(three, 'line-on-stderr')],
    ['global-counter', join(three, 'global-counter')], ['literal-six', join(three, 'literal-six')],
    ['four-levels', join(fourOut, 'four-levels')]]) {
    const page = join(folder, 'report.html');
    if (!existsSync(page)) throw new Error(`checker/check wrote no page of ${name}: ${page}`);
    runs[name] = { page, results: JSON.parse(readFileSync(join(folder, 'results.json'), 'utf8')) };
  }
  return runs;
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
      stderr: text('#stderr'),
      end: document.querySelector('#end').hidden ? null : text('#end'),
    };
  });
}

// The function names of a snapshot's frames, main first.
export function functions(shot) {
  return shot.frames.map(frameName);
}

// A frame's function, from its head: "\u25b6 factorial2, line 51 (current)".
export function frameName(frame) {
  return frame.head.replace(/^\u25b6 /, '').replace(/ \(current\)$/, '').replace(/,.*/, '');
}
