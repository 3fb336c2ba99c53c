// The report page (checker/page.py) in Chromium, opened from file:// as a
// learner opens it.  Run by run.sh, which says why it skips.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync, readdirSync, readFileSync, statSync, symlinkSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { after, before, describe, it } from 'node:test';
import { checkerRuns, fixture, frameName, functions, here, launch, makeIndex, makePage, open, removeScratch, root, scratchFolder,
  snapshot } from './harness.mjs';

let browser;
let context;
// The pages that checker/check wrote of its runs (harness.mjs).
let runs;
before(async () => {
  runs = await checkerRuns();
  browser = await launch();
  context = await browser.newContext();
  // A page that is broken shows it at once: nothing here takes seconds.
  context.setDefaultTimeout(5_000);
});
after(async () => {
  await browser?.close();
  removeScratch();
});

const LINE = 'The factorial of 3 == 6 (should be 6)\n';

// Every step from the first on, by pressing FORWARD (a button's selector or
// a key), then every step back from the last by BACK.
async function walk(page, forward, back) {
  // At either end its button is aria-disabled, which Playwright would wait
  // out: a reader can still press it.
  const press = (what) => (what.startsWith('#') ? page.click(what, { force: true }) : page.keyboard.press(what));
  const steps = Number((await snapshot(page)).position.split(' of ')[1]);
  const there = [await snapshot(page)];
  for (let i = 1; i < steps; i++) {
    await press(forward);
    there.push(await snapshot(page));
  }
  await press(forward);
  assert.deepEqual(await snapshot(page), there.at(-1), 'forward at the last step stays there');
  const back_ = [await snapshot(page)];
  for (let i = 1; i < steps; i++) {
    await press(back);
    back_.unshift(await snapshot(page));
  }
  await press(back);
  assert.deepEqual(await snapshot(page), back_[0], 'back at the first step stays there');
  assert.deepEqual(back_, there, 'back shows the same steps as forward, in reverse');
  return there;
}

// What every run's steps must show: where the reader is, the innermost
// frame current, the end at the last step alone.
function checkSteps(shots) {
  shots.forEach((shot, i) => {
    assert.equal(shot.position, `Step ${i + 1} of ${shots.length}`);
    assert.equal(shot.hash, `#step=${i + 1}`);
    assert.equal(shot.lines.length, 1, `step ${i + 1} marks one line of the source`);
    if (shot.frames.length) assert.equal(functions(shot)[0], 'main', `step ${i + 1}: main is the outermost frame`);
    shot.frames.forEach((frame, j) => {
      assert.equal(frame.current, j === shot.frames.length - 1 ? 'true' : null, 'the innermost frame is current');
      // A folded frame's summary has a triangle of its own: one, not two.
      if (frame.current) {
        assert.ok(frame.head.startsWith('\u25b6 ') !== frame.folded && frame.head.endsWith('(current)'), frame.head);
      }
    });
    assert.equal(shot.end === null, i < shots.length - 1, 'the end shows at the last step alone');
  });
}

// The calls under way at each step, the levels alone, each list once in
// the order they came, from the first call down from main: the frames of
// the chain going down and up.  (A step in main before its first call, if
// the trace has one, does not count.)
function levelLists(shots, levels) {
  const lists = shots.filter((shot) => shot.frames.length)
    .map((shot) => ['main'].concat(functions(shot).filter((name) => levels.includes(name))).join(' > '));
  const unique = lists.filter((list, i) => list !== lists[i - 1]);
  return unique[0] === 'main' ? unique.slice(1) : unique;
}

// The values one function's temp took, each once, in order, without what
// the page says of where a value came from.
function tempsOf(shots, name) {
  return valuesOf(shots, name).filter((value) => value.startsWith('temp = '))
    .map((value) => value.replace(/ \u2190 .*/, ''))
    .filter((value, i, all) => value !== all[i - 1]);
}

// The values of one function's locals and returns at one step.
function valuesAt(shot, name) {
  return shot.frames.filter((frame) => frameName(frame) === name).flatMap((frame) => frame.values);
}

// The values of one function's locals and returns, each once, in order.
function valuesOf(shots, name) {
  const seen = [];
  for (const shot of shots) {
    for (const frame of shot.frames) {
      if (frameName(frame) !== name) continue;
      for (const value of frame.values) if (seen.at(-1) !== value) seen.push(value);
    }
  }
  return seen;
}

// The verdict a check's line on the page gives, from results.json: an error
// whose message says what the program did, not why it was not checked
// (rules.py's seen verdicts), follows from another check's FAIL.
function verdictOf(test) {
  if (test.status === 'error' && !test.message.startsWith('not checked')) return 'follows';
  return { pass: 'ok', fail: 'FAIL', error: 'not checked' }[test.status];
}

const CHAIN = ['main > factorial3', 'main > factorial3 > factorial2', 'main > factorial3 > factorial2 > factorial1',
  'main > factorial3 > factorial2', 'main > factorial3', 'main'];

// What the project's run shows, step by step: the frames come and go in the
// chain's order, each temp is not set until the level below has returned,
// the values 1, 2 and 6 come back up, and the line is written once, at the end.
function checkProjectRun(shots) {
  checkSteps(shots);
  assert.deepEqual(levelLists(shots, ['factorial1', 'factorial2', 'factorial3']), CHAIN);
  // A level's first line is a step of its own, before it calls or returns.
  shots.forEach((shot, i) => {
    const called = shot.status.match(/^\S+ calls (factorial\d)$/)?.[1];
    if (called) assert.match(shots[i + 1].status, new RegExp(`^${called}, line \\d+$`), `the step after "${shot.status}"`);
  });
  assert.deepEqual(tempsOf(shots, 'factorial2'), ['temp = not set yet', 'temp = 1']);
  assert.deepEqual(tempsOf(shots, 'factorial3'), ['temp = not set yet', 'temp = 2']);
  for (const [level, value] of [['factorial1', 1], ['factorial2', 2], ['factorial3', 6]]) {
    assert.ok(valuesOf(shots, level).includes(`returns = ${value}`), `${level} returns ${value}: ${valuesOf(shots, level)}`);
  }
  const printed = shots.findIndex((shot) => shot.stdout !== 'nothing yet');
  const back = shots.findIndex((shot) => shot.status.startsWith('factorial3 returns 6'));
  assert.ok(back >= 0 && printed > back, `the line is written after factorial3 returns (step ${back + 1}), at step ${printed + 1}`);
  assert.ok(shots.slice(printed).every((shot) => shot.stdout === LINE), 'the line, once, from where it was written');
  assert.match(shots.at(-1).end, /the program exited with status 0 \(exit status 0\)/);
}

describe('the project\'s own run, as checker/check wrote it', () => {
  let shots;

  it('steps by the buttons: frames come and go, temps fill, values are carried up, the line prints once', async () => {
    const page = await open(context, runs.project.page);
    shots = await walk(page, '#forward', '#back');
    checkProjectRun(shots);
    await page.click('#last');
    assert.match(await page.textContent('#status'), /the program exited with status 0/);
    assert.deepEqual(await page.faults(), []);
  });

  it('steps by the keys alone, and by the slider', async () => {
    const page = await open(context, runs.project.page);
    const keyed = await walk(page, 'ArrowRight', 'ArrowLeft');
    checkProjectRun(keyed);
    assert.deepEqual(keyed, shots);
    await page.keyboard.press('End');
    assert.deepEqual(await snapshot(page), shots.at(-1));
    await page.keyboard.press('Home');
    assert.deepEqual(await snapshot(page), shots[0]);
    await page.focus('#slider');
    await page.keyboard.press('ArrowRight');
    assert.deepEqual(await snapshot(page), shots[1], 'the slider steps once per key');
    await page.keyboard.press('End');
    assert.deepEqual(await snapshot(page), shots.at(-1));
    assert.deepEqual(await page.faults(), []);
  });

  it('opens at #step=N, follows the hash, and stays within the run', async () => {
    const path = runs.project.page;
    for (const [hash, step] of [['#step=3', 3], ['#step=999', shots.length], ['#step=0', 1], ['#step=x', 1], ['', 1]]) {
      const page = await open(context, path, hash);
      assert.deepEqual(await snapshot(page), shots[step - 1], `opened at "${hash}"`);
      await page.close();
    }
    const page = await open(context, path, '#step=2');
    await page.evaluate(() => { location.hash = '#step=4'; });
    await page.waitForFunction((text) => document.querySelector('#position').textContent === text, `Step 4 of ${shots.length}`);
    assert.deepEqual(await snapshot(page), shots[3]);
  });

  it('has one polite status line and the check lines above the run, notes under their check', async () => {
    const page = await open(context, runs.project.page);
    const found = await page.evaluate(() => ({
      statuses: [...document.querySelectorAll('[role=status], [aria-live], output')].map((e) => [e.id, e.getAttribute('aria-live')]),
      checksFirst: Boolean(document.querySelector('#checks').compareDocumentPosition(document.querySelector('#run'))
        & Node.DOCUMENT_POSITION_FOLLOWING),
      lines: [...document.querySelectorAll('#checks > li')].map((li) => li.querySelector('.verdict').textContent + ' '
        + li.querySelector('code').textContent),
      notes: [...document.querySelectorAll('#checks .notes li')].map((li) => li.textContent),
    }));
    assert.deepEqual(found.statuses, [['status', 'polite']]);
    assert.ok(found.checksFirst);
    assert.deepEqual(found.lines, runs.project.results.tests.map((test) => 'ok ' + test.name));
    assert.ok(found.notes.some((note) => /factorial2\(\) .*factorial1\(\) made to return 5/.test(note)), found.notes.join('\n'));
  });

  it('folds the write check\'s helpers, outside the exercise, into one step, and keeps a folded frame opened from step to step', async () => {
    const helper = shots.map((shot, i) => [shot, i + 1]).filter(([shot]) => shot.frames.some((frame) => /stdout_delivered/.test(frame.head)));
    assert.equal(helper.length, 1, `one step shows the helper: ${helper.map(([shot]) => shot.status)}`);
    const [[shot, call]] = helper;
    assert.match(shot.status, /^main calls .*stdout_delivered, outside the exercise/);
    assert.ok(shot.frames.at(-1).folded, 'its frame is folded');
    const path = runs.project.page;
    const folded = await open(context, path, '#step=' + call);
    assert.equal(await folded.locator('#frames details').getAttribute('open'), null);
    assert.equal(await folded.locator('#frames > li:first-child details').count(), 0, 'main is not folded');
    // A frame that is no level, opened, stays open on the next step: the
    // fixture's helper is on two steps.
    const fixtureShots = fixture('project').trace.steps;
    const twice = fixtureShots.findIndex((step) => /^main calls .*stdout_delivered/.test(step.text)) + 1;
    assert.ok(twice > 0 && fixtureShots[twice].frames.some((frame) => /stdout_delivered/.test(frame.function)));
    const page = await open(context, makePage('project'), '#step=' + twice);
    await page.click('#frames summary');
    await page.click('#forward');
    assert.equal(await page.locator('#frames details').getAttribute('open'), '', 'still open on the next step');
  });

  it('keeps each step\'s line in view in the source\'s box, which scrolls alone', async () => {
    // Without motion the box scrolls at once, so each step can be read as soon as it shows.
    const still = await browser.newContext({ reducedMotion: 'reduce' });
    const page = await open(still, runs.project.page);
    const view = () => page.evaluate(() => {
      const box = document.querySelector('#source');
      const outer = box.getBoundingClientRect();
      const line = box.querySelector('li[aria-current]').getBoundingClientRect();
      return { inView: line.top >= outer.top - 1 && line.bottom <= outer.bottom + 1,
        boxScrolls: box.scrollHeight > box.clientHeight, pageScrolled: window.scrollY };
    });
    const hidden = [];
    // Where the page opened, with the run in view: stepping never moves it.
    const opened = (await view()).pageScrolled;
    for (let step = 1; step <= shots.length; step++) {
      const found = await view();
      assert.ok(found.boxScrolls, 'the source is longer than its box');
      assert.equal(found.pageScrolled, opened, 'the page itself stays put');
      if (!found.inView) hidden.push(step);
      await page.keyboard.press('ArrowRight');
    }
    assert.deepEqual(hidden, [], 'steps whose line is out of view');
    await still.close();
  });

  it('animates nothing when the reader asks for reduced motion', async () => {
    const motion = async (reducedMotion) => {
      const page = await open(context, runs.project.page);
      await page.emulateMedia({ reducedMotion });
      await page.click('#forward');
      const found = await page.evaluate(() => {
        const frame = getComputedStyle(document.querySelector('#frames .frame.new'));
        const line = getComputedStyle(document.querySelector('#source li'));
        return [frame.animationName, line.transitionDuration];
      });
      await page.close();
      return found;
    };
    assert.deepEqual(await motion('reduce'), ['none', '0s']);
    assert.notDeepEqual(await motion('no-preference'), ['none', '0s']);
  });
});

describe('other runs, as checker/check wrote them', () => {
  it('exercise 3\'s chain of four levels', async () => {
    const page = await open(context, runs['four-levels'].page);
    const shots = await walk(page, '#forward', '#back');
    checkSteps(shots);
    const lists = levelLists(shots, ['factorial1', 'factorial2', 'factorial3', 'factorial4']);
    assert.deepEqual(lists, ['main > factorial4', 'main > factorial4 > factorial3', 'main > factorial4 > factorial3 > factorial2',
      'main > factorial4 > factorial3 > factorial2 > factorial1', 'main > factorial4 > factorial3 > factorial2',
      'main > factorial4 > factorial3', 'main > factorial4', 'main']);
    assert.deepEqual(tempsOf(shots, 'factorial4'), ['temp = not set yet', 'temp = 6']);
    assert.ok(valuesOf(shots, 'factorial4').includes('returns = 24'));
    assert.equal(shots.at(-1).stdout, 'The factorial of 4 == 24 (should be 24)\n');
    assert.equal(runs['four-levels'].results.status, 'pass');
    assert.deepEqual(await page.faults(), []);
  });

  it('exercise 4\'s skipped level opens at the call from factorial3 into factorial1, with its message beside the run', async () => {
    const failed = runs['skipped-level'].results.tests.find((test) => test.status === 'fail');
    assert.equal(failed.name, 'calls-factorial3');
    const page = await open(context, runs['skipped-level'].page);
    const shot = await snapshot(page);
    assert.equal(shot.status, 'factorial3 calls factorial1');
    assert.deepEqual(functions(shot), ['main', 'factorial3', 'factorial1']);
    const fault = await page.textContent('#fault');
    assert.ok(fault.includes('calls-factorial3') && fault.includes(failed.message.replace(/ \(hint: .*/, '')), fault);
    assert.ok(await page.isVisible('#fault'));
    const lines = await page.$$eval('#checks > li', (items) => items.map((li) => li.querySelector('.verdict').textContent));
    assert.deepEqual(lines, runs['skipped-level'].results.tests.map(verdictOf));
    // A link to a step wins over where the fault is.
    const first = await open(context, runs['skipped-level'].page, '#step=1');
    assert.match((await snapshot(first)).position, /^Step 1 of /);
    assert.deepEqual(await page.faults(), []);
  });

  it('exercise 2\'s report line says what it printed, as the terminal does, beside the FAIL it follows from', async () => {
    const tests = runs['broken-multiplier'].results.tests;
    const line = tests.find((test) => test.name === 'report-line');
    // results.json keeps the words the terminal prints after "--    prints the report line ...: ".
    assert.equal(line.status, 'error');
    assert.match(line.message, /^it printed 12 where 6 was expected, which follows from this: factorial2\(\) gives 4/);
    const page = await open(context, runs['broken-multiplier'].page);
    const item = page.locator('#check-report-line');
    assert.ok(await item.isVisible(), 'shown beside the FAIL, not folded with the checks that passed');
    assert.equal(await item.locator('.verdict').textContent(), 'follows');
    assert.equal(await item.locator('.message').textContent(), line.message);
    assert.doesNotMatch(await item.textContent(), /not checked/);
    const lines = await page.$$eval('#checks > li', (items) => items.map((li) => li.querySelector('.verdict').textContent));
    assert.deepEqual(lines, tests.map(verdictOf));
    assert.deepEqual(await page.faults(), []);
  });

  it('shows only what the program held: no temp in a level without one, a temp never set as not set, each temp set at the step its line runs', async () => {
    const walkOf = async (name) => walk(await open(context, runs[name].page, '#step=1'), '#forward', '#back');
    const project = await walkOf('project');
    // At the step where a level returns, its caller's temp waits for its
    // line to run; the next step in the caller shows it.
    project.forEach((shot, i) => {
      const returned = shot.status.match(/^(factorial[12]) returns (\d+)$/);
      if (!returned) return;
      const caller = `factorial${Number(returned[1].slice(-1)) + 1}`;
      assert.ok(valuesAt(shot, caller).some((value) => value.startsWith('temp = not set yet')),
        `step ${i + 1}, ${shot.status}: ${caller} ${valuesAt(shot, caller)}`);
      const next = project.slice(i + 1).find((later) => later.status.startsWith(caller + ', line'));
      assert.deepEqual(valuesAt(next, caller), ['temp = ' + returned[2]], `${next.status}`);
    });
    // main's own locals are there from the run's first step, at main's first
    // line, where nothing of main has run: none of them holds a value yet.
    assert.equal(project[0].status, 'main starts');
    assert.deepEqual(valuesAt(project[0], 'main'), ['computed = not set yet'], 'main at the run\'s first step');
    // At the step where a level returns, the value shows arriving in its
    // caller too, beside the local that its line will set.
    const arrivals = project.flatMap((shot) => {
      const returned = shot.status.match(/^(factorial\d) returns (\d+)$/);
      if (!returned) return [];
      const names = functions(shot);
      assert.equal(names.at(-1), returned[1], `${shot.status}: the frame that returns is the innermost`);
      return [`${names.at(-2)}: ${valuesAt(shot, names.at(-2)).join(', ')}`];
    });
    assert.deepEqual(arrivals, ['factorial2: temp = not set yet \u2190 1 from factorial1',
      'factorial3: temp = not set yet \u2190 2 from factorial2', 'main: computed = not set yet \u2190 6 from factorial3']);
    const noTemp = await walkOf('no-temp');
    assert.ok(!valuesOf(noTemp, 'factorial3').some((value) => value.startsWith('temp')), valuesOf(noTemp, 'factorial3').join(', '));
    const unset = await walkOf('unset-temp');
    const temps = valuesOf(unset, 'factorial3').filter((value) => value.startsWith('temp'));
    assert.ok(temps.length && temps.every((value) => value.startsWith('temp = not set yet')), temps.join(', '));
  });

  it('shows each stream as the program wrote it in its own run: output once, the line on standard error at its step', async () => {
    const walkOf = async (name) => walk(await open(context, runs[name].page, '#step=1'), '#forward', '#back');
    const debug = await walkOf('debug-level');
    assert.equal(debug.at(-1).stdout.split('debug').length - 1, 1, debug.at(-1).stdout);
    const first = debug.findIndex((shot) => shot.stdout.includes('debug'));
    assert.ok(first > 0 && debug.slice(0, first).every((shot) => !shot.stdout.includes('debug')));
    const stderr = await walkOf('line-on-stderr');
    assert.equal(stderr.at(-1).stderr, LINE);
    assert.equal(stderr.at(-1).stdout, 'nothing yet');
    assert.equal(stderr[0].stderr, 'nothing yet', 'nothing on standard error before main runs its line');
    assert.ok(stderr.some((shot) => shot.stderr === 'The factorial of 3 == '), 'the first part, before factorial3 is called');
  });

  it('shows a global once, apart from the frames, with the value it holds at each step', async () => {
    const page = await open(context, runs['global-counter'].page, '#step=1');
    const seen = [];
    const total = Number((await snapshot(page)).position.split(' of ')[1]);
    for (let step = 1; step <= total; step++) {
      const found = await page.evaluate(() => ({
        globals: [...document.querySelectorAll('#globals dt')].map((dt) => dt.textContent + ' = ' + dt.nextElementSibling.textContent),
        inFrames: [...document.querySelectorAll('#frames dt')].map((dt) => dt.textContent),
        visible: !document.querySelector('#globals-box').hidden,
      }));
      assert.ok(found.visible, `step ${step}: the globals' box`);
      assert.equal(found.globals.length, 1, `step ${step}: ${found.globals}`);
      assert.ok(!found.inFrames.includes('calls'), `step ${step}: calls in a frame`);
      if (seen.at(-1) !== found.globals[0]) seen.push(found.globals[0]);
      await page.click('#forward', { force: true });
    }
    // The run begins where the checker's own calls of the levels left it,
    // and the page says so; the run adds one a level.
    const start = Number(seen[0].split(' = ')[1]);
    assert.deepEqual(seen, [0, 1, 2, 3].map((n) => `calls = ${start + n}`));
    const note = await page.textContent('#globals-note');
    assert.ok(start === 0 || note.includes(`calls from 0 to ${start}`), note);
    const project = await open(context, runs.project.page);
    assert.ok(await project.locator('#globals-box').isHidden(), 'no box where the program has no global');
  });

  it('opens at 1280 by 900 with the run in view: a failing run at its fault, the checks folded to the failing ones; a passing run at its first step', async () => {
    const wide = await browser.newContext({ viewport: { width: 1280, height: 900 } });
    // The source's box may still be scrolling to its line, smoothly.
    const inView = (page, selector) => page.waitForFunction((wanted) => {
      const element = document.querySelector(wanted);
      const box = element && element.getBoundingClientRect();
      return Boolean(box) && box.height > 0 && box.top >= 0 && box.bottom <= window.innerHeight;
    }, selector, { timeout: 2_000 }).then(() => true, () => false);
    for (const [name, first] of [['skipped-level', false], ['unset-temp', false], ['literal-six', false], ['self-call', false],
      ['project', true]]) {
      const page = await open(wide, runs[name].page);
      const shot = await snapshot(page);
      // And what follows from a FAIL, beside it, as on the terminal.
      const failed = runs[name].results.tests.filter((test) => test.status === 'fail' || verdictOf(test) === 'follows')
        .map((test) => test.name);
      if (first) {
        assert.match(shot.position, /^Step 1 of /, name);
      } else {
        assert.ok(await inView(page, '#fault'), `${name}: the fault beside the run`);
      }
      for (const selector of ['#status', '#forward', '#source li[aria-current]', '#frames > li:last-child']) {
        assert.ok(await inView(page, selector), `${name}: ${selector} in view at ${shot.position}`);
      }
      if (name === 'self-call') {
        // The fault shows where factorial2 calls itself, the first time; the
        // rules read it from the parse, and the run shows it there.
        assert.equal(shot.status, 'factorial2 calls factorial2');
        assert.deepEqual(functions(shot), ['main', 'factorial3', 'factorial2', 'factorial2']);
        const fault = await page.textContent('#fault');
        const loop = runs[name].results.tests.find((test) => test.name === 'no-loop');
        assert.equal(loop.status, 'fail');
        assert.ok(fault.includes('no-loop') && fault.includes(loop.message.replace(/ \(hint: .*/, '')), fault);
      }
      if (name === 'literal-six') {
        // main's own fault shows where main writes the line, not at a helper.
        assert.match(shot.status, /^main, line \d+$/);
        assert.notEqual(shot.stdout, 'nothing yet');
        await page.click('#back', { force: true });
        assert.equal((await snapshot(page)).stdout, 'nothing yet', 'the step before has not written it yet');
        await page.click('#forward', { force: true });
      }
      const shown = await page.$$eval('#checks > li', (items) => items.filter((li) => !li.hidden).map((li) => li.id.replace('check-', '')));
      assert.deepEqual(shown, failed, `${name}: the checks shown before the run are the failing ones`);
      await page.click('.fold-checks');
      assert.equal(await page.locator('#checks > li:visible').count(), runs[name].results.tests.length, 'the button shows them all');
      assert.deepEqual(await page.faults(), []);
    }
    await wide.close();
  });

  it('gives each hint once, keeps a verdict apart from its check\'s name, and marks a folded frame with one triangle', async () => {
    const failed = runs['endless-loop'].results.tests.find((test) => test.status === 'fail' && / \(hint: /.test(test.message));
    assert.ok(failed, 'a failed check with a hint');
    failed.hint = failed.message.replace(/^.* \(hint: (.*)\)$/, '$1');
    const page = await open(context, runs['endless-loop'].page);
    assert.ok(await page.isVisible('#fault'), 'the fault beside the run');
    const text = await page.textContent('main');
    assert.equal(text.split('hint: ' + failed.hint).length - 1, 1, `the hint "${failed.hint}" once`);
    await page.click('.fold-checks');
    const overlaps = await page.$$eval('#checks > li', (items) => items.filter((li) => {
      const verdict = li.querySelector('.verdict').getBoundingClientRect();
      const name = li.querySelector('code').getBoundingClientRect();
      return name.left - verdict.right < 4;
    }).map((li) => li.textContent.slice(0, 60)));
    assert.ok(await page.locator('#checks > li.error').count() > 0, 'a check that was not checked');
    assert.deepEqual(overlaps, [], 'a verdict that runs into its check\'s name');
    const call = await open(context, runs.project.page);
    let heads = [];
    for (let step = 0; step < 40 && !heads.some((head) => /stdout_delivered/.test(head)); step++) {
      await call.click('#forward');
      heads = await call.$$eval('#frames summary', (items) => items.map((item) => item.textContent));
    }
    assert.ok(heads.some((head) => /stdout_delivered.*\(current\)/.test(head)), heads.join(' | '));
    assert.ok(heads.every((head) => !head.includes('\u25b6')), `a folded frame's summary has its own triangle: ${heads}`);
    assert.deepEqual(await page.faults(), []);
  });

  it('an endless loop in factorial2 says at its last step where it was stopped', async () => {
    const page = await open(context, runs['endless-loop'].page, '#step=1');
    const shots = await walk(page, '#forward', '#back');
    checkSteps(shots);
    // factorial1 returns; factorial2 stays where it hangs, with the frames above it.
    assert.deepEqual(levelLists(shots, ['factorial1', 'factorial2', 'factorial3']), CHAIN.slice(0, 4));
    assert.ok(!shots.some((shot) => shot.status.startsWith('factorial2 returns')), 'factorial2 never returns');
    await page.keyboard.press('End');
    const shot = await snapshot(page);
    assert.match(shot.status, /factorial2/);
    assert.match(shot.end, /factorial2/);
    assert.doesNotMatch(shot.end, /exit status/, 'no exit status: it did not exit');
    assert.equal(shot.stdout, 'nothing yet');
  });

  it('without a step to open at, opens at 1280 by 900 where the first fault is named', async () => {
    const document = fixture('project');
    document.trace = null;
    const passing = document.checks[0];
    document.checks = Array.from({ length: 60 }, (_, i) => ({ ...passing, name: `passing-${i}` }));
    document.checks.push({ ...passing, name: 'no-loop', status: 'fail', message: 'factorial2 calls itself (main.cpp:51)' });
    const wide = await browser.newContext({ viewport: { width: 1280, height: 900 } });
    const page = await open(wide, makePage('no-run-fault', document));
    const box = await page.locator('#check-no-loop').boundingBox();
    assert.ok(box && box.y >= 0 && box.y + box.height <= 900, `the failed check at ${JSON.stringify(box)}`);
    assert.deepEqual(await page.faults(), []);
    await wide.close();
  });

  it('without a recording, the checks and the source still show', async () => {
    const document = fixture('project');
    document.trace = null;
    document.checks[1] = { ...document.checks[1], status: 'fail', message: 'main.cpp does not compile' };
    const page = await open(context, makePage('no-run', document));
    assert.ok(await page.isVisible('#no-run'));
    assert.ok(!(await page.isVisible('#run')));
    assert.equal(await page.locator('#source li').count(), document.source.split('\n').length);
    assert.match(await page.textContent('#checks'), /FAIL.*main\.cpp does not compile/);
    assert.deepEqual(await page.faults(), []);
  });
});

// What a page shows once every step has been shown: its elements, links and
// texts, and the escapes it boxed.
async function shownAfterEveryStep(page) {
  for (let i = 0; i < 20; i++) await page.keyboard.press('ArrowRight');
  await page.click('#first');
  await page.keyboard.press('End');
  return page.evaluate(() => ({
    scripts: document.scripts.length,
    elements: [...document.querySelectorAll('img, iframe, object, embed, link, style, [style], [onerror], [src]')]
      .map((e) => e.tagName + (e.closest('head') ? ' in head' : '')),
    links: [...document.querySelectorAll('[href]')].map((e) => e.getAttribute('href')),
    title: document.querySelector('#title').textContent,
    stdout: document.querySelector('#stdout').textContent,
    raw: /[\x00-\x08\x0b-\x1f\x7f-\x9f\u202e\u2028]/.test(document.querySelector('main').textContent),
    boxes: [...document.querySelectorAll('#stdout .esc')].map((e) => e.textContent),
    errorBoxes: [...document.querySelectorAll('#stderr .esc')].map((e) => e.textContent),
    stderr: document.querySelector('#stderr').textContent,
    source: document.querySelector('#source').textContent,
    message: document.querySelector('#check-report-line').textContent,
  }));
}

describe('hostile text', () => {
  const HOSTILE = ['</script><script>alert(1)</script>', '<img src=x onerror=alert(1)>', 'https://example.com/x.png'];

  it('a hostile program\'s page, as checker/check wrote it, shows its output as text, runs nothing and fetches nothing', async () => {
    const page = await open(context, runs.hostile.page);
    assert.equal(runs.hostile.results.tests.find((test) => test.name === 'report-line').status, 'fail');
    const found = await shownAfterEveryStep(page);
    assert.equal(found.scripts, 2, 'the data and the page\'s own script');
    assert.deepEqual(found.elements, ['STYLE in head'], 'no element the data made');
    for (const text of HOSTILE) {
      for (const where of ['stdout', 'source']) assert.ok(found[where].includes(text), `${where} shows ${text}`);
    }
    assert.ok(found.stdout.includes('&amp; &lt;b&gt;'), 'entities are shown as written, not read');
    assert.ok(found.message.includes('</script>'), found.message);
    assert.equal(found.raw, false, 'no raw control character reaches the page');
    assert.deepEqual(found.boxes, ['\\x1b', '\\x1b', '\\u202e']);
    assert.ok(found.stdout.endsWith(LINE));
    assert.deepEqual(await page.faults(), [], 'no dialog, error, request or refused script');
  });

  it('a hostile run that no real one can make (a name, a lone surrogate, every control) is shown as text', async () => {
    const page = await open(context, makePage('hostile'));
    // Every step, so that everything the run holds has been shown.
    const found = await shownAfterEveryStep(page);
    assert.equal(found.scripts, 2, 'the data and the page\'s own script');
    assert.deepEqual(found.elements, ['STYLE in head'], 'no element the data made');
    assert.deepEqual(found.links, ['#step=15']);
    assert.equal(found.title, 'Checks of <img src=x onerror=alert(1)>.cpp');
    for (const text of HOSTILE) {
      for (const where of ['stdout', 'source', 'message']) assert.ok(found[where].includes(text), `${where} shows ${text}`);
    }
    assert.equal(found.raw, false, 'no raw control character reaches the page');
    assert.deepEqual(found.boxes, ['\\x1b', '\\x1b', '\\u202e', '\\u2028']);
    assert.ok(found.stdout.includes('\\x1b[31mred\\x1b[0m'));
    assert.ok(found.stdout.includes('</SCRIPT ><b>bold</b><!--<script x'), 'an end tag in another case, a comment');
    assert.deepEqual(found.errorBoxes.slice(-3), ['\\x9b', '\\x00', '\\x7f']);
    assert.ok(found.stderr.endsWith('lone surrogate \ufffd'));
    assert.deepEqual(await page.faults(), []);
  });

  it('the page\'s policy allows only its own script and style: markup slipped in runs and loads nothing', async () => {
    const path = runs.project.page;
    const page = await open(context, path);
    const policy = await page.evaluate(() => document.querySelector('meta[http-equiv="Content-Security-Policy"]')?.content);
    assert.match(String(policy), /^default-src 'none';/);
    assert.doesNotMatch(policy, /unsafe|https?:|\*|data:|blob:|file:/);
    // As if a fault in the page put data in as markup.
    await page.evaluate(() => {
      document.body.insertAdjacentHTML('beforeend',
        '<img src="x.png" onerror="window.ran = true"><link rel="stylesheet" href="x.css">');
      const script = document.createElement('script');
      script.textContent = 'window.ran = true';
      document.body.append(script);
    });
    await page.waitForFunction(() => window.violations.length >= 4);
    assert.equal(await page.evaluate(() => window.ran), undefined);
    const faults = await page.faults();
    for (const directive of ['img-src', 'script-src-attr', 'script-src-elem', 'style-src-elem']) {
      assert.ok(faults.some((fault) => fault.startsWith('CSP ' + directive + ' ')), `${directive} refused: ${faults.join('\n')}`);
    }
    // Chromium reports a request that the policy refused as one that failed.
    assert.ok(faults.every((fault) => /^(CSP|console error|request \S+ csp$)/.test(fault)), faults.join('\n'));
  });

  it('the teacher\'s index shows hostile names and messages as text, with no script at all', async () => {
    const rows = [
      { name: 'alice', status: 'pass', passed: 17, total: 17, message: null, copies: 'group 1 of 2' },
      { name: '<img src=x onerror=alert(1)>', status: 'fail', passed: 3, total: 17, message: '</script><script>alert(1)</script>\x1b[31m', copies: 'group 1 of 2' },
      { name: 'javascript:alert(1)', status: 'error', passed: 0, total: 17, message: 'it did not compile' },
    ];
    const page = await open(context, makeIndex('index', rows));
    const found = await page.evaluate(() => ({
      scripts: document.scripts.length,
      rows: [...document.querySelectorAll('tbody tr')].map((tr) => [...tr.cells].map((td) => td.textContent)),
      copies: [...document.querySelectorAll('li')].map((li) => li.textContent),
      links: [...document.querySelectorAll('a')].map((a) => a.getAttribute('href')),
      policy: String(document.querySelector('meta[http-equiv="Content-Security-Policy"]')?.content),
    }));
    assert.equal(found.scripts, 0);
    assert.match(found.policy, /^default-src 'none';/);
    assert.deepEqual(found.rows, [
      ['alice', 'passed', '17/17', '', 'group 1 of 2'],
      ['<img src=x onerror=alert(1)>', 'failed', '3/17', '</script><script>alert(1)</script>\\x1b[31m', 'group 1 of 2'],
      ['javascript:alert(1)', 'error', '0/17', 'it did not compile', ''],
    ]);
    // The groups of copies under the table, their names as text too.
    assert.deepEqual(found.copies, ['group 1: alice, <img src=x onerror=alert(1)>']);
    assert.deepEqual(found.links, ['alice/report.html', '%3Cimg%20src%3Dx%20onerror%3Dalert%281%29%3E/report.html',
      'javascript%3Aalert%281%29/report.html']);
    assert.deepEqual(await page.faults(), []);
  });
});

describe('sizes', () => {
  it('the project\'s page is at most 100 kB', () => {
    assert.ok(statSync(runs.project.page).size <= 100_000);
  });

  it('a flood of output, source and steps makes a page of at most 1 MB that says what it cut', async () => {
    const document = fixture('hostile');
    const flood = '<&>\x1b'.repeat(1_250_000) + '\u2028'; // 5 MB, each character escaped in the JSON
    const steps = document.trace.steps;
    const last = steps.at(-1);
    for (let i = 0; i < 3_000; i++) steps.push({ ...last, stdout: flood.slice(0, i) });
    steps.push({ ...last, stdout: flood });
    document.source = '<'.repeat(2_000_000);
    const path = makePage('flood', document);
    assert.ok(statSync(path).size <= 1_000_000, `${statSync(path).size} bytes`);
    const page = await open(context, path);
    const cuts = await page.textContent('#cuts');
    assert.match(cuts, /the standard output: the first [\d,]+ characters of 5,000,001/);
    assert.match(cuts, /the source: the first [\d,]+ characters of 2,000,000/);
    assert.match(cuts, /the steps of the run: the first [\d,]+ of 3,017, then the last/);
    await page.keyboard.press('End');
    assert.match(await page.textContent('#stdout'), /\[\u2026\]$/, 'the output ends with the mark of its cut');
    assert.deepEqual(await page.faults(), []);
  });
});

describe('accessibility', () => {
  it('axe-core finds no violation in the pages checker/check wrote, at their first and last steps', async () => {
    // axe is injected as a script, which the page's own policy rightly
    // refuses: only this context bypasses it.
    const axe = readFileSync(join(here, 'node_modules', 'axe-core', 'axe.min.js'), 'utf8');
    const bypass = await browser.newContext({ bypassCSP: true });
    for (const name of Object.keys(runs)) {
      for (const hash of ['', '#step=1', '#step=999']) {
        const page = await bypass.newPage();
        await page.goto(pathToFileURL(runs[name].page).href + hash);
        await page.evaluate(() => document.querySelectorAll('details').forEach((fold) => { fold.open = true; }));
        await page.addScriptTag({ content: axe });
        const violations = await page.evaluate(async () => (await window.axe.run(document)).violations
          .map((v) => `${v.id}: ${v.help} (${v.nodes.map((n) => n.target.join(' ')).join(', ')})`));
        assert.deepEqual(violations, [], `${name}${hash}`);
        await page.close();
      }
    }
    await bypass.close();
  });
});

// A PNG's width and height, from its header.
function pngSize(data, name) {
  assert.equal(data.subarray(0, 8).toString('hex'), '89504e470d0a1a0a', `${name} is a PNG`);
  return [data.readUInt32BE(16), data.readUInt32BE(20)];
}

describe('the README\'s picture of the page', () => {
  it('is there, and the README\'s command remakes it, at its size, from the project\'s run, at the step it names', async () => {
    const readme = readFileSync(join(root, 'README.md'), 'utf8');
    assert.match(readme, /!\[[^\]]+\]\(docs\/report-page\.png\)/, 'the README shows docs/report-page.png');
    const size = pngSize(readFileSync(join(root, 'docs', 'report-page.png')), 'docs/report-page.png');
    const block = execFileSync(process.env.PYTHON || 'python3', [join(root, '.ci', 'readme.py'), 'block', 'screenshot-command'],
      { encoding: 'utf8' }).trim().split('\n');
    // On a fresh clone the modules are not there yet: the block installs
    // them first, as this test's run.sh needs them (nothing is downloaded
    // here: they are in place), then writes the picture into build/, and
    // leaves the tracked one alone.
    assert.equal(block.length, 2, block.join('\n'));
    assert.equal(block[0], '(cd checker/tests/browser && npm ci)');
    const command = block[1];
    assert.match(command, / build\/report-page\.png$/);
    // The words under the picture say which step it shows.
    const step = command.match(/--step (\d+) /)?.[1] ?? '1';
    const named = readme.match(/!\[[^\]]*, at the step where ([^\]]+)\]\(docs\/report-page\.png\)/)?.[1];
    assert.ok(named, 'the picture\'s words say "at the step where ..."');
    const page = await open(context, runs.project.page, '#step=' + step);
    assert.ok((await page.textContent('#status')).startsWith(named),
      `step ${step} shows "${await page.textContent('#status')}", the README says "${named}"`);
    await page.close();
    // A folder laid out as the project's, with the page of its run where
    // the chain test leaves it.
    const top = scratchFolder('picture');
    symlinkSync(join(root, 'checker'), join(top, 'checker'));
    mkdirSync(join(top, 'docs'));
    mkdirSync(join(top, 'build', 'tests', 'chain', 'main'), { recursive: true });
    copyFileSync(runs.project.page, join(top, 'build', 'tests', 'chain', 'main', 'report.html'));
    execFileSync('bash', ['-c', command], { cwd: top, stdio: 'inherit' });
    assert.deepEqual(pngSize(readFileSync(join(top, 'build', 'report-page.png')), 'the picture remade'), size);
    assert.deepEqual(readdirSync(join(top, 'docs')), [], 'the tracked picture is left alone');
  });
});
