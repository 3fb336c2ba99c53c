# shellcheck shell=bash
# The helpers of .ci/run: steps and their log, and the checks that several
# steps make on a program (those of its ELF headers are in tests/elf.sh).

ci_started=$SECONDS
steps_run=0
current_step='setting up'
report=$(cat tests/report-line.txt)

fail() {
    echo "CI: FAILED in step '$current_step': $*" >&2
    exit 1
}
trap 'echo "CI: FAILED in step '"'"'$current_step'"'"': line $LINENO: $BASH_COMMAND (status $?)" >&2' ERR

# step TITLE FUNCTION: runs one step, then says how long it took.
step() {
    local title=$1 started=$SECONDS
    current_step=$title
    printf '\n=== %s\n' "$title"
    "$2"
    steps_run=$((steps_run + 1))
    printf -- '--- passed in %ds: %s\n' $((SECONDS - started)) "$title"
}

# checked TEXT: says what a step has found to hold.
checked() {
    printf -- '--- checked: %s\n' "$*"
}

summary() {
    printf '\n=== all %d steps passed in %dm%02ds\n' "$steps_run" \
        $(((SECONDS - ci_started) / 60)) $(((SECONDS - ci_started) % 60))
}

# without_skips COMMAND...: runs a command that runs tests; every test must
# run, none be skipped.
without_skips() {
    local log skips status=0
    log=$(mktemp)
    "$@" 2>&1 | tee "$log" || fail "$* exited with status ${PIPESTATUS[0]}"
    skips=$(python3 .ci/ctest_output.py skipped <"$log") || status=$?
    rm -f "$log"
    # Status 1 with no line is python3 failing, not a skip.
    if ((status == 1)) && [[ -n $skips ]]; then
        fail "a test was skipped: $*: $skips"
    fi
    ((status == 0)) || fail ".ci/ctest_output.py could not read what $* printed (status $status)"
}

# prints_report PROGRAM [EMULATOR...]: the program, run under EMULATOR when
# one is given, must print exactly the report line.
prints_report() {
    local out
    out=$("${@:2}" "$1") || fail "$* exited with status $?"
    [[ $out == "$report" ]] || fail "$* printed '$out', not the report line"
}

# check_release_tarball FOLDER PROCESSOR static|dynamic [EMULATOR...]: the
# release tarball of the build in FOLDER holds the program, its manual page
# and its licence; the program prints the report line (under EMULATOR), and
# is FOLDER's factorial stripped, linked as said, hardened, optimised, with
# DT_RELR where the linker makes it.
check_release_tarball() {
    local folder=$1 processor=$2 link=$3 name tarball unpacked file
    shift 3
    name=$(release_name "$folder" "$processor")
    tarball=$folder/$name.tar.gz
    [[ -f $tarball ]] || fail "no $tarball"
    unpacked=$(mktemp -d)
    tar xzf "$tarball" -C "$unpacked"
    for file in bin/factorial share/man/man1/factorial.1 share/doc/factorial/LICENSE; do
        [[ -f $unpacked/$name/$file ]] || fail "$tarball has no $file"
    done
    prints_report "$unpacked/$name/bin/factorial" "$@"
    check_release_program "$unpacked/$name/bin/factorial" "$folder/factorial" "$link"
    check_relr "$unpacked/$name/bin/factorial" "$folder" "$link"
    rm -rf "$unpacked"
    checked "$tarball holds the program, its manual page and its licence; the program prints the line${1:+ under $1}, and is $folder/factorial stripped, hardened, $link, optimised (main calls no level)"
}

# expect_diagnostic STATUS TEXT STDOUT COMMAND...: the command, its standard
# output sent to the file STDOUT, must exit with STATUS and write exactly the
# line TEXT to standard error.
expect_diagnostic() {
    local want_status=$1 want=$2 stdout=$3 status=0 said
    shift 3
    said=$("$@" 2>&1 >"$stdout") || status=$?
    ((status == want_status)) || fail "$* exited with status $status, expected $want_status"
    [[ $said == "$want" ]] || fail "$* said '$said' on standard error, expected '$want'"
    checked "expected diagnostic, compared: $said"
}

# The program's ELF checks, which the test hardening makes too.
# shellcheck source=../tests/elf.sh
source tests/elf.sh

# check_hardened PROGRAM: position independent, full RELRO, a stack never
# executable.
check_hardened() {
    local faults
    faults=$(elf_hardening "$1" | sed -n 's/^FAIL - //p')
    [[ -z $faults ]] || fail "$1 is not hardened: $faults"
}

# check_link PROGRAM static|dynamic [HOW-BUILT]: the program is a static
# PIE, or is not.
check_link() {
    local built=${3:+ ($3)}
    local linked
    linked=$(elf_link "$1")
    [[ $linked == "$2" ]] || fail "$1$built is linked $linked, where $2 was expected"
}

# cached FOLDER VARIABLE: a value from a build folder's CMake cache.
cached() {
    sed -En "s/^$2:[A-Z]+=//p" "$1/CMakeCache.txt"
}

# release_name FOLDER PROCESSOR: the name of the release for PROCESSOR,
# with the version that the build folder has from CMakeLists.txt.
release_name() {
    printf 'factorial-%s-Linux-%s\n' "$(cached "$1" CMAKE_PROJECT_VERSION)" "$2"
}

# check_release_program PROGRAM BUILT static|dynamic: PROGRAM, from a release
# tarball, is the program BUILT in its build folder, stripped; it is linked
# as said and hardened, and optimised: its main calls no level.
check_release_program() {
    local program=$1 built=$2 link=$3 folder strip objdump stripped
    folder=$(dirname "$built")
    strip=$(cached "$folder" CMAKE_STRIP)
    objdump=$(cached "$folder" CMAKE_OBJDUMP)
    stripped=$(mktemp)
    "$strip" -o "$stripped" "$built"
    cmp -s "$stripped" "$program" || fail "$program is not $built stripped"
    rm -f "$stripped"
    [[ $(readelf -S "$program") != *.symtab* ]] || fail "$program is not stripped: it has a symbol table"
    check_link "$program" "$link"
    check_hardened "$program"
    local main
    main=$("$objdump" -d --no-show-raw-insn "$built" | awk '/^[0-9a-f]+ <main>:$/ { on = 1 } on && /^$/ { on = 0 } on')
    [[ -n $main ]] || fail "$built has no main to look at"
    [[ $main != *'<_Z10factorial'* ]] || fail "$built is not optimised: its main calls a level"
}

# release_hash FOLDER UMASK OWNER [COMMAND-PREFIX...]: clones this commit
# into FOLDER with UMASK, gives the clone to the user OWNER, makes its
# release there (the commands run through the prefix, as another user for
# one), and prints the tarball's SHA-256.
release_hash() {
    local folder=$1 mask=$2 owner=$3
    shift 3
    mkdir -p "$folder"
    (umask "$mask" && git clone --quiet --no-hardlinks . "$folder/src")
    if [[ $owner != "$(id -un)" ]]; then
        chown -R "$owner:" "$folder"
        local up=$folder
        while [[ $up != / ]]; do
            chmod a+rx "$up"
            up=$(dirname "$up")
        done
    fi
    # A subshell left of || runs without -e: each command is chained.
    (umask "$mask" && cd "$folder/src" &&
        "$@" cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release >/dev/null &&
        "$@" cmake --build build-release --target release >/dev/null) ||
        fail "the release in $folder did not build"
    sha256sum "$folder/src/build-release/$(release_name "$folder/src/build-release" "$(uname -m)").tar.gz" | cut -d' ' -f1
}

# reconfigure FOLDER static|dynamic CMAKE-ARGUMENT...: configures the one
# folder again, builds, and checks that the program runs and is linked as
# expected.
reconfigure() {
    local folder=$1 link=$2
    shift 2
    cmake -S . -B "$folder" "$@"
    cmake --build "$folder"
    prints_report "$folder/factorial"
    check_link "$folder/factorial" "$link" "configured with '$*'"
}
