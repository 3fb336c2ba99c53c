"""The checker's pages: one learner's report.html, and a teacher's index.html.

write_report(path, document) writes one self-contained HTML file: the checks,
the source, and the recorded run, stepped through in the browser.  It needs
no server and fetches nothing, so it works opened from file://.  Everything
in the document may come from a hostile submission, so the page shows all of
it as text: the data goes in as JSON inside <script type="application/json">,
and the page's one script builds the DOM with textContent alone.  A
Content-Security-Policy <meta> allows nothing but that script and the page's
style, by their sha256 hashes (the same bytes every time, so a page of the
same document is the same file).

The document (a dict that JSON could hold):

    {
      "title": "main.cpp",                 # the submission's name
      "source": "...",                     # the full text of the submission
      "checks": [                          # in the order they are shown
        {"name": "levels",
         "status": "pass" | "fail" | "error",   # ok / FAIL / not checked
         "seen": false,                    # an error that was checked: what the
                                           # program did, wrong by a fault that
                                           # another check's FAIL names ("follows")
         "description": "defines factorial1, ...",   # the words of its ok line
         "message": "..." | null,          # why it failed, or was not checked
         "hint": "..." | null,
         "notes": ["...", ...]},           # what the check tried, shown under it
        ...],
      "trace": null | {                    # null: nothing was recorded
        "steps": [                         # step 1 first
          {"line": 26,                     # current line of the source, from 1
           "event": "line" | "call" | "return" | "end",
           "text": "main calls factorial3",     # what the page announces
           "frames": [                      # main first, the current one last
             {"function": "main", "line": 26,
              "level": true,               # false: folded to one line
              "locals": [{"name": "temp", "value": "not set yet"}],
              "returned": null | 1},       # what it returns on this step
             ...],
           "carried": null | {"from": "factorial1", "to": "factorial2",
                              "value": 1,  # carried up on this step
                              "into": "temp" | null},  # the caller's local, if any
           "globals": [{"name": "calls", "value": "3"}],  # the file's own variables
           "stdout": "...",                # all the program has written so far
           "stderr": "..."},
          ...],
        "end": {"text": "the program exited with status 0",
                "status": 0 | null},       # null: it did not exit by itself
        "open_at": null | {"step": 7,      # from 1, as "#step=7" and "Step 7 of M"
                           "check": "calls-factorial3"}}
    }

Missing keys read as empty.  The page opens at the step that "#step=N"
names, else at open_at's step, with that check's message beside the run, else
at step 1.

A page stays under a size: a hostile program's output, a huge source or an
endless trace are cut, and the page says what was cut.  The output of every
step is a prefix of the last step's (a program only adds to it), so it is
written once and each step keeps its length.

write_index(path, rows) writes a teacher's index.html, one row a student:

    [{"name": "José García", "folder": "José García",
      "status": "pass" | "fail" | "error" | "missing",
      "mark": "12/17" (or "": unmarked; or "passed": 12, "total": 17),
      "message": "..." | null, "copies": "group 1 of 3" | ""}, ...]

each with a link to FOLDER/report.html (FOLDER defaults to the name), the
groups of copies under the table, and under the same policy: no script.
"""

import base64
import hashlib
import html
import json
import os
import re
import tempfile
import urllib.parse

# The most a page may weigh, and what its data may use of that.
MAX_PAGE_BYTES = 1_000_000
# The first cut of each kind of text, in characters, and of each list, in
# items; cut harder, all together, until the page fits (escaped for the JSON,
# one character may take six bytes).  At the floors any document fits.
FIRST_LIMITS = {
    'source': 200_000,   # the submission's text
    'stream': 200_000,   # stdout, stderr
    'message': 10_000,   # a check's message, hint or note
    'field': 1_000,      # a name, a value, a step's text
    'steps': 2_000,
    'checks': 200,
    'notes': 50,         # of one check
    'frames': 32,        # of one step; those beyond are left out in the middle
    'locals': 32,        # of one frame
}
FLOORS = {'source': 16, 'stream': 16, 'message': 16, 'field': 16,
          'steps': 1, 'checks': 1, 'notes': 1, 'frames': 4, 'locals': 1}

# Characters a terminal or an editor would act on, or hide: the C0 and C1
# controls but tab and newline, DEL, and the invisible, line-separating and
# bidirectional marks.  Both pages show them as escapes (\x1b, \u202e); the class is
# written so that Python's re and JavaScript read it alike.
HIDDEN = ('[\\x00-\\x08\\x0b-\\x1f\\x7f-\\x9f\\u061c\\u200b-\\u200f\\u2028\\u2029'
          '\\u202a-\\u202e\\u2060-\\u2064\\u2066-\\u2069\\ufeff]')

# Lone surrogates cannot be written as UTF-8.
_SURROGATE = re.compile('[\ud800-\udfff]')
# What must not stand raw in a <script> element: "</script", "<!--", and
# the line separators that older parsers of JavaScript end a line at.  JSON
# has them only inside strings, where \u003c means "<".
_SCRIPT_ESCAPES = [(character, f'\\u{ord(character):04x}') for character in '<>&\u2028\u2029']

STYLE = """
:root { color-scheme: light dark; --line: #8884; --mark: #fd06; }
body { font: 16px/1.45 system-ui, sans-serif; margin: 1rem auto; max-width: 78rem; padding: 0 1rem; }
h1 { font-size: 1.4rem; } h2 { font-size: 1.2rem; margin-top: 1.5rem; } h3 { font-size: 1rem; margin: .5rem 0; }
pre, code, .source { font-family: ui-monospace, monospace; font-size: .9rem; }
.cuts { border: 2px dashed; padding: .25rem .75rem; }
.checks { list-style: none; padding: 0; }
.checks > li { margin: .35rem 0; }
.verdict { font-weight: bold; display: inline-block; min-width: 7.5rem; margin-right: .5em; }
.fail .verdict::before { content: "\\2717  "; }
.error .verdict::before { content: "?  "; }
.pass .verdict::before { content: "\\2713  "; }
.seen .verdict::before { content: "\\21b3  "; }
.message, .hint, .notes { margin: .15rem 0 .15rem 7.5rem; }
.notes { padding-left: 1rem; }
.controls { display: flex; flex-wrap: wrap; gap: .5rem; align-items: center; }
.controls input[type=range] { flex: 1 1 12rem; }
button[aria-disabled=true] { opacity: .55; }
#position { font-weight: bold; }
#status { min-height: 1.5em; border-left: 4px solid; padding-left: .5rem; }
.fault { border: 3px double; padding: .25rem .75rem; margin: .5rem 0; }
.panes { display: flex; flex-wrap: wrap; gap: 1rem; align-items: flex-start; }
.panes > * { flex: 1 1 28rem; min-width: 0; }
.source { position: relative; list-style: none; margin: 0; padding: 0; max-height: 32rem; overflow: auto; border: 1px solid var(--line); }
/* Long lines wrap: a source that scrolled sideways would take the arrow keys. */
.source li { display: flex; white-space: pre-wrap; overflow-wrap: anywhere; }
.source .num { flex: none; display: inline-block; min-width: 3.5em; text-align: right; padding-right: .5em; opacity: .7; }
.source .arrow { flex: none; display: inline-block; width: 1.5em; }
.source li[aria-current] { background: var(--mark); font-weight: bold; outline: 1px solid; }
.frames { list-style: none; padding: 0; margin: 0; }
.frame { border: 1px solid var(--line); padding: .25rem .5rem; margin: 0 0 .4rem 0; }
.frame[aria-current] { border: 3px solid; }
.frame .head { font-weight: bold; }
.frame dl { margin: .2rem 0 .2rem 1rem; display: grid; grid-template-columns: max-content auto; gap: 0 .75rem; }
.frame dd { margin: 0; }
.carried, .returned { font-weight: bold; }
.esc { border: 1px solid; border-radius: 3px; padding: 0 1px; font-size: .85em; }
pre.out { border: 1px solid var(--line); padding: .4rem; white-space: pre-wrap; overflow-wrap: anywhere; max-height: 20rem; overflow: auto; }
.empty { font-style: italic; }
@media (prefers-reduced-motion: no-preference) {
  .source li { transition: background-color .2s; }
  .frame.new { animation: appear .25s ease-out; }
  @keyframes appear { from { opacity: 0; transform: translateY(-.4rem); } }
}
"""

SCRIPT = r"""
'use strict';
(function () {
  const data = JSON.parse(document.getElementById('data').textContent);
  const byId = (id) => document.getElementById(id);

  // Characters a terminal or an editor would act on, or hide, are shown as
  // escapes in a box: \x1b, \r, \u202e.  Tab and newline stay.
  const HIDDEN = /HIDDEN_CLASS/g;
  function escape(character) {
    const code = character.charCodeAt(0);
    return code < 0x100 ? '\\x' + code.toString(16).padStart(2, '0') : '\\u' + code.toString(16).padStart(4, '0');
  }
  function visible(text) {
    const fragment = document.createDocumentFragment();
    let last = 0;
    for (const match of text.matchAll(HIDDEN)) {
      if (match.index > last) fragment.append(text.slice(last, match.index));
      const box = document.createElement('span');
      box.className = 'esc';
      box.textContent = escape(match[0]);
      fragment.append(box);
      last = match.index + 1;
    }
    if (last < text.length) fragment.append(text.slice(last));
    return fragment;
  }
  // For text that cannot hold a box: the title, what is announced.
  const plain = (text) => text.replace(HIDDEN, escape);
  function make(tag, className, text) {
    const element = document.createElement(tag);
    if (className) element.className = className;
    if (text !== undefined && text !== null) element.append(visible(String(text)));
    return element;
  }

  const title = String(data.title || 'the submission');
  byId('title').append(visible('Checks of ' + title));
  document.title = plain('Checks of ' + title);

  if (data.cuts.length) {
    const cuts = byId('cuts');
    cuts.hidden = false;
    cuts.append(make('p', null, 'This page shows only part of what was recorded:'));
    const list = make('ul');
    for (const cut of data.cuts) list.append(make('li', null, cut));
    cuts.append(list);
  }

  // A check that was made, and whose fault is another's FAIL (a line wrong
  // by the value a level gives), says what the program did: it "follows".
  const VERDICT = {pass: 'ok', fail: 'FAIL', error: 'not checked', seen: 'follows'};
  const checkList = byId('checks');
  // The hint of the check whose fault the run shows is given there, once.
  const faultCheck = data.trace && data.trace.open_at ? data.trace.open_at.check : null;
  for (const check of data.checks) {
    const status = check.seen && check.status === 'error' ? 'seen' : VERDICT[check.status] ? check.status : 'error';
    const item = make('li', status);
    item.id = 'check-' + check.name;
    item.append(make('span', 'verdict', VERDICT[status]), make('code', null, check.name), ' ');
    item.append(make('span', 'description', check.description));
    if (check.message) item.append(make('p', 'message', check.message));
    if (check.hint && check.name !== faultCheck) item.append(make('p', 'hint', 'hint: ' + check.hint));
    if (check.notes.length) {
      const notes = make('ul', 'notes');
      for (const note of check.notes) notes.append(make('li', null, note));
      item.append(notes);
    }
    checkList.append(item);
  }
  if (!data.checks.length) checkList.append(make('li', 'empty', 'No check was run.'));

  byId('source-title').append(visible(title));
  const sourceList = byId('source');
  const sourceLines = [];
  data.source.split(/\r?\n/).forEach((text, index) => {
    const line = make('li');
    line.append(make('span', 'arrow'), make('span', 'num', index + 1), make('code', null, text));
    sourceList.append(line);
    sourceLines.push(line);
  });

  const trace = data.trace;
  if (!trace || !trace.steps.length) {
    byId('no-run').hidden = false;
    // No step to open at: the page opens where the first fault is named.
    const named = checkList.querySelector('li.fail');
    if (named && named.getBoundingClientRect().bottom > window.innerHeight) named.scrollIntoView({block: 'center'});
    return;
  }
  byId('run').hidden = false;
  // With a run to show, the checks that did not fail are folded under the
  // failing ones, so that the page opens with the run in view.
  // What follows from a fault stays beside it, as on the terminal.
  const folded = [...checkList.children].filter((item) => !item.classList.contains('fail') &&
                                                       !item.classList.contains('seen'));
  if (folded.length) {
    const failing = folded.length < checkList.children.length;
    const toggle = make('button', 'fold-checks');
    toggle.type = 'button';
    toggle.setAttribute('aria-controls', 'checks');
    const label = (open) => (open ? 'Hide' : 'Show') + ' the ' + folded.length + (failing
      ? ' other checks (passed or not made)' : ' checks, all passed');
    const fold = (open) => {
      for (const item of folded) item.hidden = !open;
      toggle.setAttribute('aria-expanded', String(open));
      toggle.textContent = label(open);
    };
    toggle.addEventListener('click', () => fold(toggle.getAttribute('aria-expanded') !== 'true'));
    checkList.after(toggle);
    fold(false);
  }
  const steps = trace.steps;
  const total = steps.length;
  const status = byId('status');
  const slider = byId('slider');
  slider.max = String(total);
  const buttons = {first: byId('first'), back: byId('back'), forward: byId('forward'), last: byId('last')};
  const motion = window.matchMedia('(prefers-reduced-motion: no-preference)');

  if (trace.open_at) {
    const check = data.checks.find((c) => c.name === trace.open_at.check);
    const fault = byId('fault');
    fault.hidden = false;
    fault.append(make('h3', null, 'Where ' + trace.open_at.check + ' goes wrong: step ' + trace.open_at.step));
    if (check && check.message) fault.append(make('p', null, check.message));
    if (check && check.hint) fault.append(make('p', null, 'hint: ' + check.hint));
    const link = make('a', null, 'Show step ' + trace.open_at.step);
    link.href = '#step=' + trace.open_at.step;
    fault.append(link);
  }

  // Folded frames that the reader opened stay open from step to step.
  const opened = new Set();
  let current = 0;
  let shownFrames = 0;

  function frameItem(frame, index, step, innermost) {
    const item = make('li', 'frame');
    if (index >= shownFrames) item.classList.add('new');
    // A folded frame's summary has a triangle of its own.
    const head = (innermost && frame.level ? '\u25b6 ' : '') + frame.function + (frame.line ? ', line ' + frame.line : '') +
                 (innermost ? ' (current)' : '');
    if (innermost) item.setAttribute('aria-current', 'true');
    const body = document.createElement('dl');
    // The value just carried up from the callee, which returns it on this
    // step (the innermost frame), drawn arriving in its caller, the frame
    // below, beside the local it goes into.
    const caller = index === step.frames.length - 2 && step.frames.at(-1).function === (step.carried || {}).from;
    const carried = step.carried && step.carried.to === frame.function && caller ? step.carried : null;
    // The local it goes into once its line has run, if the frame has one.
    const into = carried ? carried.into : null;
    const mark = () => make('span', 'carried', '\u2190 ' + carried.value + ' from ' + carried.from);
    for (const local of frame.locals) {
      body.append(make('dt', null, local.name));
      const value = make('dd', null, local.value);
      if (local.name === into) value.append(' ', mark());
      body.append(value);
    }
    if (carried && !frame.locals.some((local) => local.name === into)) {
      const value = make('dd');
      value.append(mark());
      body.append(make('dt', null, 'received'), value);
    }
    if (frame.returned !== null) body.append(make('dt', null, 'returns'), make('dd', 'returned', frame.returned));
    if (frame.level) {
      item.append(make('p', 'head', head), body);
    } else {
      const key = index + ' ' + frame.function;
      const fold = document.createElement('details');
      fold.open = opened.has(key);
      fold.addEventListener('toggle', () => { if (fold.open) opened.add(key); else opened.delete(key); });
      fold.append(make('summary', 'head', head), body);
      item.append(fold);
    }
    return item;
  }

  function stream(kept, full) {
    return typeof kept === 'number' ? full.slice(0, kept) : kept;
  }

  function show(number) {
    const index = Math.min(Math.max(number, 1), total) - 1;
    const step = steps[index];
    current = index;
    byId('position').textContent = 'Step ' + (index + 1) + ' of ' + total;
    slider.value = String(index + 1);
    slider.setAttribute('aria-valuetext', plain('Step ' + (index + 1) + ' of ' + total + ': ' + step.text));
    buttons.first.setAttribute('aria-disabled', String(index === 0));
    buttons.back.setAttribute('aria-disabled', String(index === 0));
    buttons.forward.setAttribute('aria-disabled', String(index === total - 1));
    buttons.last.setAttribute('aria-disabled', String(index === total - 1));

    for (const line of sourceLines) {
      if (line.hasAttribute('aria-current')) {
        line.removeAttribute('aria-current');
        line.firstChild.textContent = '';
      }
    }
    const line = sourceLines[step.line - 1];
    if (line) {
      line.setAttribute('aria-current', 'location');
      line.firstChild.textContent = '\u2192';
      // Scrolled within its box alone: the page, and the buttons on it, stay put.
      const top = line.offsetTop;
      if (top < sourceList.scrollTop || top + line.offsetHeight > sourceList.scrollTop + sourceList.clientHeight) {
        sourceList.scrollTo({top: top - sourceList.clientHeight / 3, behavior: motion.matches ? 'smooth' : 'auto'});
      }
    }

    const frames = byId('frames');
    frames.replaceChildren();
    step.frames.forEach((frame, i) => frames.append(frameItem(frame, i, step, i === step.frames.length - 1)));
    if (!step.frames.length) frames.append(make('li', 'empty', 'No function is running.'));
    shownFrames = step.frames.length;

    const globals = step.globals || [];
    byId('globals-box').hidden = !steps.some((each) => (each.globals || []).length);
    if (trace.globals_note) {
      byId('globals-note').hidden = false;
      byId('globals-note').textContent = trace.globals_note;
    }
    byId('globals').replaceChildren(...globals.flatMap((item) => [make('dt', null, item.name), make('dd', null, item.value)]));
    const stdout = stream(step.stdout, data.stdout);
    const stderr = stream(step.stderr, data.stderr);
    byId('stdout').replaceChildren(stdout ? visible(stdout) : make('span', 'empty', 'nothing yet'));
    byId('stderr').replaceChildren(stderr ? visible(stderr) : make('span', 'empty', 'nothing yet'));

    const atEnd = index === total - 1;
    const end = byId('end');
    end.hidden = !atEnd;
    let announce = step.text;
    if (atEnd && trace.end) {
      const exit = trace.end.status === null ? '' : ' (exit status ' + trace.end.status + ')';
      end.replaceChildren(make('strong', null, 'End: '), visible(trace.end.text + exit));
      if (trace.end.text !== step.text) announce = step.text + '. ' + trace.end.text;
    }
    status.textContent = plain(announce);
    try {
      history.replaceState(null, '', '#step=' + (index + 1));
    } catch (error) {
      // Some browsers refuse it for file:// pages; the step still shows.
    }
  }

  function fromHash() {
    const match = /^#step=(\d+)$/.exec(location.hash);
    return match ? Number(match[1]) : null;
  }

  const moves = {
    first: () => 1,
    back: () => current,
    forward: () => current + 2,
    last: () => total,
  };
  for (const [name, button] of Object.entries(buttons)) {
    button.addEventListener('click', () => show(moves[name]()));
  }
  slider.addEventListener('input', () => show(Number(slider.value)));
  const KEYS = {ArrowLeft: 'back', ArrowRight: 'forward', Home: 'first', End: 'last'};
  document.addEventListener('keydown', (event) => {
    if (event.altKey || event.ctrlKey || event.metaKey || event.shiftKey) return;
    // The slider moves itself on these keys, and says so through 'input'.
    const target = event.target;
    if (target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement || target.isContentEditable) return;
    const move = KEYS[event.key];
    if (!move) return;
    event.preventDefault();
    show(moves[move]());
  });
  window.addEventListener('hashchange', () => {
    const number = fromHash();
    if (number !== null) show(number);
  });

  show(fromHash() || (trace.open_at ? trace.open_at.step : 1));
  // The run in view from the start: its heading at the top when the source's
  // box, where the step's line is, would reach below the window.
  const heading = byId('run-heading');
  if (heading.getBoundingClientRect().top > 0 &&
      (heading.getBoundingClientRect().top > window.innerHeight / 3 ||
       sourceList.getBoundingClientRect().bottom > window.innerHeight)) {
    heading.scrollIntoView({block: 'start'});
  }
})();
""".replace('HIDDEN_CLASS', HIDDEN)

BODY = """<main>
<h1 id="title"></h1>
<noscript><p>This page shows the checks and the run with its script, which this browser does not run.</p></noscript>
<div id="cuts" class="cuts" hidden></div>
<section aria-labelledby="checks-heading">
<h2 id="checks-heading">Checks</h2>
<ul id="checks" class="checks"></ul>
</section>
<section aria-labelledby="run-heading">
<h2 id="run-heading">The run</h2>
<p id="no-run" hidden>No run was recorded.</p>
<div id="run" hidden>
<div id="fault" class="fault" role="note" hidden></div>
<div class="controls">
<button type="button" id="first">First</button>
<button type="button" id="back">Back</button>
<button type="button" id="forward">Forward</button>
<button type="button" id="last">Last</button>
<label for="slider">Step</label>
<input type="range" id="slider" min="1" max="1" value="1">
<span id="position"></span>
</div>
<p>Keys: \u2190 and \u2192 step back and forward, Home and End go to the first and the last step.</p>
<p id="status" role="status" aria-live="polite"></p>
</div>
<div class="panes">
<section aria-labelledby="source-title">
<h3 id="source-title"></h3>
<ol id="source" class="source" tabindex="0" aria-label="source"></ol>
</section>
<section id="calls" aria-labelledby="frames-heading">
<h3 id="frames-heading">Calls, main first</h3>
<ol id="frames" class="frames"></ol>
<div id="globals-box" hidden>
<h3 id="globals-heading">Global variables, apart from the calls</h3>
<p id="globals-note" hidden></p>
<dl id="globals"></dl>
</div>
<h3>Standard output so far</h3>
<pre id="stdout" class="out" tabindex="0"></pre>
<h3>Standard error so far</h3>
<pre id="stderr" class="out" tabindex="0"></pre>
<p id="end" hidden></p>
</section>
</div>
</section>
</main>
"""

INDEX_STYLE = """
:root { color-scheme: light dark; }
body { font: 16px/1.45 system-ui, sans-serif; margin: 1rem auto; max-width: 78rem; padding: 0 1rem; }
table { border-collapse: collapse; width: 100%; }
th, td { border: 1px solid #8888; padding: .3rem .5rem; text-align: left; vertical-align: top; }
td.message { white-space: pre-wrap; overflow-wrap: anywhere; }
"""


def _hash(text):
    digest = hashlib.sha256(text.encode()).digest()
    return "'sha256-" + base64.b64encode(digest).decode() + "'"


def _policy(script, style):
    # No default source at all: no image, font, frame, connection or form.
    policy = "default-src 'none'; base-uri 'none'; form-action 'none'; style-src " + _hash(style)
    if script is not None:
        policy += '; script-src ' + _hash(script)
    return policy


def _head(title, script, style):
    return ('<!DOCTYPE html>\n<html lang="en">\n<head>\n<meta charset="utf-8">\n'
            f'<meta http-equiv="Content-Security-Policy" content="{html.escape(_policy(script, style))}">\n'
            '<meta name="referrer" content="no-referrer">\n'
            '<meta name="viewport" content="width=device-width, initial-scale=1">\n'
            f'<title>{html.escape(title)}</title>\n<style>{style}</style>\n</head>\n')


class _TooBig(Exception):
    """The page of this packing would be over MAX_PAGE_BYTES for sure."""


class _Packer:
    """Makes the page's data from a document, cut to the limits given."""

    def __init__(self, limits):
        self.limits = limits
        # What was cut, each said once.
        self.cuts = {}
        # Fewer bytes than the JSON will take: each character takes one at
        # least, and each text's key, quotes, colon and comma eight.  Past
        # the page's size, packing stops, so that a document of a million
        # small values costs no more than one of a few large ones.
        self.least = 0

    def text(self, value, kind, what=None):
        if value is None:
            return ''
        if not isinstance(value, str):
            # A number or true as JSON writes it: 1, true.
            value = json.dumps(value, ensure_ascii=False, default=str)
        limit = self.limits[kind]
        if len(value) > limit:
            if what:
                self.cut(f'{what}: the first {limit:,} characters of {len(value):,}')
            value = value[:limit] + ' [\u2026]'
        self.least += len(value) + 8
        if self.least > MAX_PAGE_BYTES:
            raise _TooBig()
        return _utf8(value)

    def cut(self, what):
        self.cuts[what] = None

    def items(self, values, kind, what=None):
        limit = self.limits[kind]
        if len(values) > limit and what:
            self.cut(f'{what}: the first {limit:,} of {len(values):,}')
        return values[:limit]

    def check(self, check):
        notes = self.items(check.get('notes') or [], 'notes', 'the notes of a check')
        return {
            'name': self.text(check.get('name'), 'field'),
            'status': self.text(check.get('status'), 'field'),
            'seen': bool(check.get('seen')),
            'description': self.text(check.get('description'), 'message'),
            'message': self.text(check.get('message'), 'message'),
            'hint': self.text(check.get('hint'), 'message'),
            'notes': [self.text(note, 'message') for note in notes],
        }

    def frame(self, frame):
        local_list = self.items(frame.get('locals') or [], 'locals', 'the variables of a call')
        returned = frame.get('returned')
        return {
            'function': self.text(frame.get('function'), 'field'),
            'line': _number(frame.get('line')),
            'level': bool(frame.get('level')),
            'locals': [{'name': self.text(local.get('name'), 'field'),
                        'value': self.text(local.get('value'), 'field')}
                       for local in local_list],
            'returned': None if returned is None else self.text(returned, 'field'),
        }

    def frames(self, frames):
        limit = self.limits['frames']
        if len(frames) <= limit:
            return [self.frame(frame) for frame in frames]
        # main and its first callee, then the innermost ones, where the run is.
        inner = limit - 3
        gap = {'function': f'({len(frames) - 2 - inner:,} calls not shown)', 'line': 0,
               'level': False, 'locals': [], 'returned': None}
        return ([self.frame(frame) for frame in frames[:2]] + [gap] +
                [self.frame(frame) for frame in frames[-inner:]])

    def stream(self, steps, key, name):
        """The last step's text, and each step's length of it (or own text)."""
        if not steps:
            return '', []
        full = self.text(steps[-1].get(key), 'stream', name)
        limit = self.limits['stream']
        shown = (steps[-1].get(key) or '')[:limit]
        kept = []
        for step in steps:
            text = step.get(key) or ''
            # Only what the page can show needs to be a prefix of the last;
            # a step with more than that shows the last's cut, marker too.
            if len(text) <= limit and shown.startswith(text):
                kept.append(len(text))
            elif len(text) > limit and text.startswith(shown) and len(shown) == limit:
                kept.append(len(full))
            else:
                kept.append(self.text(text, 'field', f'{name} of a step that is not the start of the last'))
        return full, kept

    def document(self, document):
        checks = self.items(document.get('checks') or [], 'checks', 'the checks')
        data = {
            'title': self.text(document.get('title'), 'field'),
            'source': self.text(document.get('source'), 'source', 'the source'),
            'checks': [self.check(check) for check in checks],
            'trace': None, 'stdout': '', 'stderr': '',
        }
        trace = document.get('trace')
        if trace:
            steps = trace.get('steps') or []
            limit = self.limits['steps']
            open_at = trace.get('open_at')
            if len(steps) > limit:
                # The last step stays: it holds how the run ended and all its output.
                self.cut(f'the steps of the run: the first {limit - 1:,} of {len(steps):,}, '
                         f'then the last, shown as step {limit:,}')
                steps = steps[:limit - 1] + steps[-1:]
            data['stdout'], stdouts = self.stream(steps, 'stdout', 'the standard output')
            data['stderr'], stderrs = self.stream(steps, 'stderr', 'the standard error')
            packed = []
            for step, stdout, stderr in zip(steps, stdouts, stderrs):
                carried = step.get('carried')
                packed.append({
                    'line': _number(step.get('line')),
                    'event': self.text(step.get('event'), 'field'),
                    'text': self.text(step.get('text'), 'field'),
                    'frames': self.frames(step.get('frames') or []),
                    'carried': carried and {key: self.text(carried.get(key), 'field')
                                            for key in ('from', 'to', 'into', 'value')},
                    'stdout': stdout, 'stderr': stderr,
                    'globals': [{'name': self.text(item.get('name'), 'field'),
                                 'value': self.text(item.get('value'), 'field')}
                                for item in self.items(step.get('globals') or [], 'locals',
                                                       'the global variables')],
                })
            end = trace.get('end') or {}
            if open_at:
                step = min(max(_number(open_at.get('step')), 1), max(len(packed), 1))
                open_at = {'step': step, 'check': self.text(open_at.get('check'), 'field')}
            data['trace'] = {
                'steps': packed,
                'end': {'text': self.text(end.get('text'), 'message'),
                        'status': end.get('status') if isinstance(end.get('status'), int) else None},
                'open_at': open_at,
                'globals_note': self.text(trace.get('globals_note'), 'message')
                if trace.get('globals_note') else None,
            }
        data['cuts'] = list(self.cuts)
        return data


def _utf8(text):
    """The text, with any lone surrogate, which UTF-8 cannot hold, as U+FFFD."""
    if text.isascii():
        return text
    return _SURROGATE.sub('\ufffd', text)


def _number(value):
    return value if isinstance(value, int) and not isinstance(value, bool) else 0


def _json_for_script(data):
    text = json.dumps(data, ensure_ascii=False, separators=(',', ':'))
    for character, escape in _SCRIPT_ESCAPES:
        text = text.replace(character, escape)
    return text


def report_html(document):
    """The page of a document, as text, at most MAX_PAGE_BYTES in UTF-8."""
    limits = dict(FIRST_LIMITS)
    while True:
        try:
            data = _json_for_script(_Packer(limits).document(document))
        except _TooBig:
            scale = 0.5
        else:
            page = (_head('Checks', SCRIPT, STYLE) + '<body>\n' + BODY +
                    f'<script type="application/json" id="data">{data}</script>\n'
                    f'<script>{SCRIPT}</script>\n</body>\n</html>\n')
            size = len(page.encode())
            if size <= MAX_PAGE_BYTES:
                return page
            scale = min(0.5, MAX_PAGE_BYTES / size * 0.9)
        # Too big: cut everything harder, in proportion, and pack it again.
        limits = {kind: max(FLOORS[kind], int(limit * scale)) for kind, limit in limits.items()}


def index_html(rows, lacks=()):
    """A teacher's index of a class, as text: a row a submission (its name as
    given, linked to its folder's report), what the class lacks (LACKS, a
    sentence each), and the groups of copies."""
    body = ['<body>\n<main>\n<h1>Checks of the class</h1>\n']
    for line in lacks:
        body.append(f'<p class="message"><strong>Incomplete:</strong> '
                    f'{html.escape(_printable(_utf8(str(line))))}</p>\n')
    body += ['<table>\n',
             '<caption>Each student\'s submission, with a link to its report</caption>\n',
             '<thead><tr><th scope="col">Student</th><th scope="col">Status</th>'
             '<th scope="col">Mark</th><th scope="col">First failing check</th>'
             '<th scope="col">Copies</th></tr></thead>\n<tbody>\n']
    words = {'pass': 'passed', 'fail': 'failed', 'error': 'error', 'missing': 'no results'}
    groups = {}
    for row in rows:
        name = _utf8(str(row.get('name', '')))
        folder = _utf8(str(row.get('folder') or name))
        shown = html.escape(_printable(name))
        link = urllib.parse.quote(folder, safe='') + '/report.html'
        cell = f'<a href="{html.escape(link)}">{shown}</a>' \
            if folder not in ('', '.', '..') and row.get('status') != 'missing' else shown
        message = _printable(_utf8(str(row.get('message') or '')[:2000]))
        copies = _printable(_utf8(str(row.get('copies') or '')))
        if copies:
            groups.setdefault(copies.split(' of ')[0], []).append(shown)
        if 'mark' in row:
            mark = html.escape(_printable(_utf8(str(row.get('mark') or ''))) or 'unmarked')
        else:
            mark = f'{_number(row.get("passed"))}/{_number(row.get("total"))}'
        body.append(f'<tr><td>{cell}</td><td>{html.escape(words.get(row.get("status"), "error"))}</td>'
                    f'<td>{mark}</td>'
                    f'<td class="message">{html.escape(message)}</td>'
                    f'<td>{html.escape(copies)}</td></tr>\n')
    body.append('</tbody>\n</table>\n')
    if groups:
        body.append('<h2>Copies</h2>\n<p>Submissions whose sources have the same tokens '
                    '(comments and spacing outside literals aside):</p>\n<ul>\n')
        for label, names in groups.items():
            body.append(f'<li>{html.escape(label)}: {", ".join(names)}</li>\n')
        body.append('</ul>\n')
    body.append('</main>\n</body>\n</html>\n')
    return _head('Checks of the class', None, INDEX_STYLE) + ''.join(body)


# The index has no script to box them: they are written as plain escapes.
_HIDDEN = re.compile(HIDDEN)


def _printable(text):
    def escape(match):
        code = ord(match[0])
        return f'\\x{code:02x}' if code < 0x100 else f'\\u{code:04x}'
    return _HIDDEN.sub(escape, text)


def _write(path, text):
    # Whole or not at all: a reader never opens half a page.
    folder = os.path.dirname(os.path.abspath(path))
    handle, temporary = tempfile.mkstemp(dir=folder, prefix='.page-', suffix='.html')
    try:
        with os.fdopen(handle, 'w', encoding='utf-8') as file:
            file.write(text)
        os.chmod(temporary, 0o644)
        os.replace(temporary, path)
    except BaseException:
        os.unlink(temporary)
        raise


def write_report(path, document):
    """Writes the report page of a document (see above) to path."""
    _write(path, report_html(document))


def write_index(path, rows):
    """Writes a teacher's index of rows (see above) to path."""
    _write(path, index_html(rows))
