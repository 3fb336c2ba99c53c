#!/bin/bash
# The test runner's examples, as Exercism's smoke tests run them: each
# folder of tests/runner/ holds a solution and its expected_results.json;
# bin/run.sh checks a copy of the solution, with the solution's folder as
# OUTPUT_DIR too (as Exercism mounts it), must exit 0 within 18 s (its own
# budget of 15 s and its start, inside the interface's window of 20 s), and
# its results.json must match: version, status, the message (the
# expected one a prefix of it: a compiler's words differ between versions)
# and each test's name and status.
#
#   runner.sh                 runs bin/run.sh on this machine
#   runner.sh --image ROOTFS  runs it inside the image's root file system
#                             (bin/build-rootfs.sh), under bubblewrap as a
#                             container would: root, the runner read-only at
#                             /opt/test-runner, the solution at
#                             /mnt/exercism-iteration, no network
#
# Exits 77 (skipped) with the reason when a tool, or the root file system,
# is missing.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
project=$(cd "$here/../.." && pwd)
rootfs=
if [[ ${1:-} == --image ]]; then
    rootfs=${2:?runner.sh --image ROOTFS}
    [[ $EUID == 0 ]] || { echo "skipped: the image's root file system is run as root, as a container's is, and this is uid $EUID"; exit 77; }
    command -v bwrap >/dev/null || { echo "skipped: bwrap is not installed (Debian's package bubblewrap)"; exit 77; }
    [[ -x $rootfs/usr/bin/g++ && -x $rootfs/usr/bin/bwrap ]] ||
        { echo "skipped: no root file system of the runner's image at $rootfs: build it with bin/build-rootfs.sh $rootfs (Debian's package mmdebstrap), as .ci/run does"; exit 77; }
else
    for tool in bwrap:bubblewrap g++:g++ gdb:gdb; do
        command -v "${tool%%:*}" >/dev/null ||
            { echo "skipped: ${tool%%:*} is not installed (Debian's package ${tool#*:})"; exit 77; }
    done
fi
failures=0
if [[ -n $rootfs ]]; then
    # The root file system is the image's: the Dockerfile's base is the
    # release bin/build-rootfs.sh builds, with the packages both read.
    # shellcheck disable=SC2016 # the script's own words, not expanded
    if grep -qx 'FROM debian:bookworm-slim' "$project/Dockerfile" &&
        grep -q 'COPY bin/image-packages ' "$project/Dockerfile" &&
        grep -q ' bookworm "$building" ' "$project/bin/build-rootfs.sh" &&
        grep -q '"$here/image-packages"' "$project/bin/build-rootfs.sh"; then
        echo "ok - the Dockerfile and bin/build-rootfs.sh build bookworm with bin/image-packages"
    else
        echo "FAIL - the Dockerfile and bin/build-rootfs.sh do not build the same system (debian:bookworm-slim, bin/image-packages)"
        failures=$((failures + 1))
    fi
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
chmod 755 "$scratch"

# Docker's capabilities for a container's root (no CAP_SYS_ADMIN).
docker_caps=-all
for cap in chown dac_override fowner fsetid kill setgid setuid setpcap net_bind_service \
    net_raw sys_chroot mknod audit_write setfcap; do
    docker_caps+=,+$cap
done

# run_example FOLDER [masked]: bin/run.sh on the solution in FOLDER, where it
# writes results.json too.
run_example() {
    local solution=$1
    if [[ -z $rootfs ]]; then
        timeout 18 "$project/bin/run.sh" factorial "$solution/" "$solution/"
        return
    fi
    # A container's view: a root of its own, read-only, /dev, /tmp and /run,
    # pid, IPC, network and host name of its own, no network, Docker's
    # capabilities, the runner read-only and the solution's folder mounted
    # in.  Its /proc is a whole one, as with docker run's --security-opt
    # systempaths=unconfined; "masked" leaves it as bwrap makes it, parts
    # covered read-only, as Docker's default does, where no sandbox can
    # mount a /proc of its own.
    local proc='mount -t proc proc /proc &&'
    [[ ${2:-} == masked ]] && proc=
    timeout 18 bwrap --unshare-pid --unshare-ipc --unshare-net --unshare-uts --unshare-cgroup-try \
        --die-with-parent --new-session \
        --ro-bind "$rootfs" / --proc /proc --dev /dev --tmpfs /tmp --tmpfs /run --tmpfs /root \
        --ro-bind "$project/bin" /opt/test-runner/bin \
        --ro-bind "$project/checker" /opt/test-runner/checker \
        --bind "$solution" /mnt/exercism-iteration \
        --clearenv --setenv PATH /usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        --setenv HOME /root --chdir /opt/test-runner -- \
        /bin/sh -c "$proc exec setpriv --bounding-set=$docker_caps -- \"\$@\"" sh \
        /opt/test-runner/bin/run.sh factorial /mnt/exercism-iteration/ /mnt/exercism-iteration/
}

for example in "$project"/tests/runner/*/; do
    name=$(basename "$example")
    solution=$scratch/$name
    mkdir "$solution"
    find "$example" -maxdepth 1 -type f ! -name expected_results.json -exec cp -t "$solution" {} +
    chmod 777 "$solution"
    status=0
    run_example "$solution" >"$scratch/$name.said" 2>&1 || status=$?
    if ((status != 0)); then
        echo "FAIL - $name: bin/run.sh exited $status (124: it outlived its 18 s), expected 0: $(cat "$scratch/$name.said")"
        failures=$((failures + 1))
        continue
    fi
    if python3 - "$example/expected_results.json" "$solution/results.json" <<'PY'; then
import json, sys
expected, got = (json.load(open(path)) for path in sys.argv[1:])

def shape(document):
    return {"version": document.get("version"), "status": document.get("status"),
            "tests": [(test.get("name"), test.get("status")) for test in document.get("tests", [])]}

problems = []
if shape(expected) != shape(got):
    problems.append(f"expected {shape(expected)}, got {shape(got)}")
if not (got.get("message") or "").startswith(expected.get("message") or "") or \
        bool(got.get("message")) != bool(expected.get("message")):
    problems.append(f"message {got.get('message')!r}, expected {expected.get('message')!r}")
for problem in problems:
    print(problem)
sys.exit(1 if problems else 0)
PY
        echo "ok - $name: $(python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["status"])' "$solution/results.json")${rootfs:+, in the image}"
    else
        echo "FAIL - $name: results.json is not expected_results.json (above)"
        failures=$((failures + 1))
    fi
done
if [[ -n $rootfs ]]; then
    # Under Docker's default /proc, the machine is at fault, not the solution.
    solution=$scratch/masked
    mkdir "$solution"
    cp "$project/tests/runner/pass/main.cpp" "$solution/"
    chmod 777 "$solution"
    status=0
    run_example "$solution" masked >"$scratch/masked.said" 2>&1 || status=$?
    said=$(python3 -c 'import json, sys; d = json.load(open(sys.argv[1])); print(d["status"], d.get("message"))' \
        "$solution/results.json" 2>&1) || true
    if ((status == 0)) && [[ $said == "error not checked, through the fault of this machine and not of the submission: the sandbox of the compiler did not start (bwrap: Can't mount proc"* ]]; then
        echo "ok - under a container's masked /proc, bin/run.sh exits 0 and results.json says: $said"
    else
        echo "FAIL - under a container's masked /proc, bin/run.sh exited $status and results.json says: $said"
        failures=$((failures + 1))
    fi
fi
((failures == 0)) || { echo "$failures example(s) failed"; exit 1; }
