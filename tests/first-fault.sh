#!/bin/bash
# The last lines of a run of the tests: the first fault, the tests that
# could not run here and why, and the page of the run.  CTest runs this
# after the tests (CTEST_CUSTOM_POST_TEST, which tests/CMakeLists.txt
# writes into the build folder's CTestCustom.cmake), so that what it
# prints ends ctest's output, where a learner looks first.
#
#   first-fault.sh --clear FOLDER   before the tests: forgets the last run
#   first-fault.sh FOLDER [PAGE]    after them: reads what each test left in
#                                   FOLDER (record.sh) and prints the first
#                                   fault, in the order below; when the build
#                                   failed, the page of the last run, PAGE,
#                                   is replaced by one that says so
#
# The first fault is the compiler's first error, when the build fails, else
# the first FAIL line of the first test that failed, with the lines under
# it (its hint); but the chain test's, when its first FAIL names a cause (it
# has a hint, or it is about the chain), where output-cases sees only what
# the program printed.  It always exits 0 but when it cannot read FOLDER, so that
# ctest's own exit status stays the tests' verdict.
set -uo pipefail

# The tests in the order their faults are looked for: the build first, as
# nothing else can be checked without it, then what the program prints,
# then how it computes it.
ORDER=(build output-cases chain diagnostic-write hardening)
# The most lines shown of one fault.
MAX_LINES=10

if [[ ${1:-} == --clear ]]; then
    rm -rf -- "${2:?usage: first-fault.sh --clear FOLDER}" || exit 1
    exit 0
fi
folder=${1:?usage: first-fault.sh [--clear] FOLDER [PAGE]}
page_path=${2:-}
# No test that leaves a record ran (ctest -N, or -L browser).
[[ -d $folder ]] || exit 0

# compiler_error LOG: the compiler's (or the linker's) first error, with the
# line before it that names the function it is in and the source lines and
# marks under it; exits 1 when there is none.
compiler_error() {
    awk -v max="$MAX_LINES" '
        { line[NR] = $0 }
        END {
            for (at = 1; at <= NR; at++)
                if (line[at] ~ /(^|[: ])(fatal )?error:|undefined reference to|multiple definition of/) break
            if (at > NR) exit 1
            first = at
            if (at > 1 && line[at - 1] ~ /: In (member )?function|: In instantiation|: in function |: At global scope/)
                first = at - 1
            last = at
            while (last < NR && line[last + 1] ~ /^ / && last - first < max - 1) last++
            for (i = first; i <= last; i++) print line[i]
        }' "$1"
}

# first_fail LOG: the first FAIL line and the indented lines under it (the
# rest of its message, its hint); exits 1 when there is none.
first_fail() {
    awk -v max="$MAX_LINES" '
        shown == 0 && /^FAIL/ { print; shown = 1; next }
        shown > 0 && /^ / && shown < max { print; shown++; next }
        shown > 0 { exit }
        END { exit shown == 0 }' "$1"
}

# cause_fail LOG: the chain test's first FAIL that names a cause, with the
# lines under it: one with a hint, or one about the chain, not only about
# what the program printed (report-line's "printed ...", ignores-input's
# "with ..."); exits 1 when there is none.
cause_fail() {
    awk -v max="$MAX_LINES" '
        function flush() { if (n && !found && (hinted || !symptom)) { for (i = 1; i <= n; i++) print block[i]; found = 1 } n = 0 }
        /^FAIL/ { flush(); n = 1; block[1] = $0; hinted = 0; symptom = /^FAIL  (printed|with) /; next }
        n && /^ / && n < max { block[++n] = $0; if ($0 ~ /^ *hint: /) hinted = 1; next }
        { flush() }
        END { flush(); exit !found }' "$1"
}

# last_lines LOG: what the test printed last, but for the lines that name
# its logs and the page, which come below.
last_lines() {
    grep -v -e "^gdb's log: " -e '^the page of your run' -- "$1" | tail -n "$MAX_LINES"
}

names=("${ORDER[@]}")
for log in "$folder"/*.log; do
    [[ -f $log ]] || continue
    name=${log##*/}
    name=${name%.log}
    [[ " ${ORDER[*]} " == *" $name "* ]] || names+=("$name")
done

first="" first_status="" skipped=() ran=0 build_fault=""
for name in "${names[@]}"; do
    [[ -f $folder/$name.log ]] || continue
    ran=1
    status=stopped
    if [[ -f $folder/$name.status ]]; then
        status=$(<"$folder/$name.status") || exit 1
    fi
    case $status in
    0) ;;
    77) skipped+=("$name") ;;
    *) [[ -n $first ]] || { first=$name first_status=$status; } ;;
    esac
done
((ran)) || exit 0
symptom="" cause=""
if [[ $first == output-cases && -f $folder/chain.status && $(<"$folder/chain.status") != 0 &&
    $(<"$folder/chain.status") != 77 ]] &&
    cause=$(cause_fail "$folder/chain.log"); then
    symptom=$first first=chain first_status=$(<"$folder/chain.status")
fi

# build_failed_page PAGE FAULT: replaces the page of the last run, which
# shows a program that is no longer the one in main.cpp, by one that says
# the build failed and shows the compiler's first error.
build_failed_page() {
    local escaped
    escaped=$(sed -e 's/&/\&amp;/g' -e 's/</\&lt;/g' -e 's/>/\&gt;/g' -e 's/"/\&quot;/g' <<<"$2") ||
        return 1
    mkdir -p -- "${1%/*}" || return 1
    cat >"$1.new" <<EOF || return 1
<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; style-src 'unsafe-inline'">
<title>main.cpp does not build</title>
<style>body { font: 16px/1.4 sans-serif; margin: 2em; } pre { background: #f4f4f4; padding: 1em; overflow-x: auto; }</style>
</head><body>
<h1 id="build-failed">main.cpp does not build</h1>
<p>The last build failed, so nothing was run and no step of the program can be shown.
Mend the compiler's first error, then run the test command again:</p>
<pre id="first-error">$escaped</pre>
</body></html>
EOF
    mv -f -- "$1.new" "$1"
}

page=""
if [[ -f $folder/chain.log ]]; then
    page=$(sed -n 's/^the page of your run, to open in a browser: //p' "$folder/chain.log" | tail -n 1)
fi

echo
if [[ -n $first ]]; then
    log=$folder/$first.log
    if [[ $first_status == stopped ]]; then
        echo "The first problem: the test $first did not finish in its time (CTest stopped it). What it printed last:"
        last_lines "$log"
    elif [[ $first == build ]] && fault=$(compiler_error "$log"); then
        echo "The first problem: main.cpp does not build. The compiler's first error:"
        echo "$fault"
        build_fault=$fault
    elif [[ -n $symptom ]]; then
        echo "The first problem, from the test chain ($symptom fails too, on what it makes the program print):"
        echo "$cause"
    elif fault=$(first_fail "$log"); then
        echo "The first problem, from the test $first:"
        echo "$fault"
    else
        echo "The first problem: the test $first failed (exit status $first_status). What it printed last:"
        last_lines "$log"
    fi
fi
for name in "${skipped[@]}"; do
    reason=$(sed -n 's/^skipped: //p' "$folder/$name.log" | tail -n 1)
    echo "Not checked: the test $name was skipped here: ${reason:-it gave no reason}."
    if [[ $reason =~ \(Debian\'s\ package\ ([^\)]+)\) ]]; then
        echo "Install the package ${BASH_REMATCH[1]} (sudo apt-get install ${BASH_REMATCH[1]}), then run the test command again."
    fi
done
if [[ -n $page ]]; then
    echo "The page of your run, to open in a browser: $page"
elif [[ $first == build && -n $page_path ]] &&
    build_failed_page "$page_path" "${build_fault:-$(last_lines "$folder/build.log")}"; then
    echo "The page of your run says only that main.cpp does not build: $page_path"
elif [[ $first == build ]]; then
    echo "No page of this run: the chain test needs a program that builds."
fi
exit 0
