#!/bin/bash
# The report page's tests in a browser (ctest -L browser): the pages that
# checker/check writes of real runs (and, for what no real run can give,
# checker/page.py's pages of the fixtures here), opened in Chromium from
# file://.
# Exits 77, which CTest reports as skipped, with the reason, where a tool
# is missing.
set -euo pipefail
cd "$(dirname "$0")"

skip() {
    echo "skipped: $*"
    exit 77
}

command -v node >/dev/null || skip "node is missing (Debian's package nodejs)"
# playwright-core needs node 20 or later.
node -e 'process.exit(Number(process.versions.node.split(".")[0]) >= 20 ? 0 : 1)' ||
    skip "node $(node --version) is older than 20, which playwright-core needs (Debian's package nodejs)"
chromium=${CHROMIUM:-$(command -v chromium || true)}
[[ -n $chromium && -x $chromium ]] || skip "chromium is missing (Debian's package chromium)"
for module in playwright-core axe-core; do
    [[ -f node_modules/$module/package.json ]] ||
        skip "npm modules missing: run npm ci in checker/tests/browser"
done
# checker/check reads each run in gdb, in a sandbox of bubblewrap; the
# exercises' runs are made with git apply.
command -v gdb >/dev/null || skip "gdb is missing, which checker/check reads the runs with (Debian's package gdb)"
command -v bwrap >/dev/null || skip "bwrap is missing, which checker/check runs the programs in (Debian's package bubblewrap)"
command -v git >/dev/null || skip "git is missing, which makes the exercises' runs (Debian's package git)"
export CHROMIUM=$chromium
exec node --test --test-reporter=spec page.test.mjs
