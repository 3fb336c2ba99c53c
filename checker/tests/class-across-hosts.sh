#!/bin/bash
# A class checked across three hosts as TEACHING.md's recipe does it: GNU
# parallel over ssh, each submission sent to a private folder on a host,
# checked with --verdict-status, and its results returned.  The hosts are
# network namespaces of this machine, each with an address of its own, its
# own sshd and a private mount namespace (its own home, where the work is
# sent, holding its own copy of the checker), so that sending and returning
# are real.
# One host is cut off mid-run.  Every submission's results must arrive once,
# with the verdict that the same class gets on one machine; a job is redone
# only where it ran on the host cut off, and no host keeps a folder of the
# work.  Needs root (namespaces, sshd): skipped with the reason otherwise.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
project=$(cd "$here/../.." && pwd)
[[ $EUID == 0 ]] || { echo "skipped: the hosts are network namespaces with an sshd each, which takes root, and this is uid $EUID"; exit 77; }
for tool in ip:iproute2 sshd:openssh-server ssh:openssh-client ssh-keygen:openssh-client \
    parallel:parallel rsync:rsync unshare:util-linux nsenter:util-linux bwrap:bubblewrap g++:g++ gdb:gdb; do
    command -v "${tool%%:*}" >/dev/null ||
        { echo "skipped: ${tool%%:*} is not installed (Debian's package ${tool#*:})"; exit 77; }
done

scratch=$(mktemp -d)
chmod 755 "$scratch"
# Names and addresses of this run's own: 198.18.0.0/15 is set aside for
# tests of networks (RFC 2544), and the third byte is this run's.
id=$(($$ % 80))
names=() sshd_pids=()
cleanup() {
    local pid name
    for pid in "${sshd_pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for name in "${names[@]}"; do
        ip netns delete "$name" 2>/dev/null || true
        ip link delete "$name" 2>/dev/null || true
    done
    rm -rf "$scratch"
}
trap cleanup EXIT
failures=0
fail() {
    echo "FAIL - $*"
    failures=$((failures + 1))
}

ssh-keygen -q -t ed25519 -N '' -f "$scratch/key"
ssh-keygen -q -t ed25519 -N '' -f "$scratch/host-key"
mkdir -p /run/sshd
hosts=()
for host in 1 2 3; do
    name=fch$id-$host
    names+=("$name")
    address=198.18.$((id * 3 + host)).2
    ip netns add "$name"
    ip link add "$name" type veth peer name eth0 netns "$name"
    ip addr add "198.18.$((id * 3 + host)).1/24" dev "$name"
    ip link set "$name" up
    ip -n "$name" addr add "$address/24" dev eth0
    ip -n "$name" link set eth0 up
    ip -n "$name" link set lo up
    cat >"$scratch/sshd-$host.conf" <<CONF
ListenAddress $address
HostKey $scratch/host-key
PermitRootLogin prohibit-password
AuthorizedKeysFile /root/.ssh/authorized_keys
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
PidFile none
LogLevel ERROR
CONF
    # The host: a home of its own on a tmpfs, with the key that lets the
    # class's machine in and its own copy of the checker.
    # shellcheck disable=SC2016 # the host's own shell expands them
    ip netns exec "$name" unshare --mount --propagation private bash -c '
        set -e
        mount -t tmpfs -o mode=700 home /root
        mkdir -m 700 /root/.ssh
        cp "$1" /root/.ssh/authorized_keys
        mkdir /root/factorial
        cp -r "$2" /root/factorial/checker
        rm -rf /root/factorial/checker/tests
        # Each check the host makes is counted, with its start, outside its home.
        mv /root/factorial/checker/check /root/factorial/checker/check-itself
        printf "#!/bin/sh\necho \"\$*\" \$(date +%%s.%%N) >>%s\nexec /root/factorial/checker/check-itself \"\$@\"\n" \
            "$4" >/root/factorial/checker/check
        chmod +x /root/factorial/checker/check
        exec /usr/sbin/sshd -D -e -f "$3"' host "$scratch/key.pub" "$project/checker" \
        "$scratch/sshd-$host.conf" "$scratch/checked-$host.log" 2>"$scratch/sshd-$host.log" &
    sshd_pids+=($!)
    hosts+=("$address")
done
# How the class's machine reaches them: a dead link is seen within seconds.
cat >"$scratch/ssh.conf" <<CONF
User root
IdentityFile $scratch/key
StrictHostKeyChecking no
UserKnownHostsFile /dev/null
LogLevel ERROR
BatchMode yes
ConnectTimeout 3
ServerAliveInterval 1
ServerAliveCountMax 3
CONF
for address in "${hosts[@]}"; do
    for _ in $(seq 50); do
        ssh -F "$scratch/ssh.conf" "$address" true 2>/dev/null && continue 2
        sleep 0.1
    done
    fail "the sshd at $address does not answer: $(cat "$scratch"/sshd-*.log)"
    exit 1
done
echo "ok - three hosts, ${hosts[*]}, each with its sshd, home and checker"

# The class: right ones and faults, each a file, as the recipe takes them.
class=$scratch/class
mkdir -p "$class/submissions"
cp "$project/main.cpp" "$class/submissions/right.cpp"
for name in no-newline return-two temp-times-3 missing-semicolon loop-factorial3 printf \
    no-temp static-levels main-calls-two swapped-fake-pass literal-six one-line global-counter; do
    cp "$project/checker/tests/submissions/$name.cpp" "$class/submissions/"
done
for copy in 2 3; do
    cp "$project/main.cpp" "$class/submissions/right-$copy.cpp"
done
count=$(find "$class/submissions" -name '*.cpp' | wc -l)

# The verdicts on one machine.
"$project/checker/check" --jobs 6 --no-page --verdict-status --output "$scratch/alone" -- \
    "$class"/submissions/*.cpp >/dev/null

# The recipe's command, with the three hosts; the second is cut off while
# it checks a submission, once two results have come back.
for address in "${hosts[@]}"; do
    printf '2/ssh -F %s %s\n' "$scratch/ssh.conf" "$address"
done >"$class/hosts"
recipe=$(python3 "$project/.ci/readme.py" block class-across-hosts)
(cd "$class" && bash -c "$recipe") >"$scratch/recipe.out" 2>&1 &
run=$!
# in_flight: a submission that the second host began to check less than
# half a second ago (a check takes seconds), whose results cannot be on
# their way back.
in_flight() {
    local line name started now
    now=$(date +%s%N)
    while read -r line; do
        name=${line##*submissions/}
        name=${name%%.cpp*}
        started=${line##* }
        started=${started/./}
        if [[ ! -e $class/results/$name ]] && ((now - started < 500000000)); then
            echo "$name"
            return
        fi
    done <"$scratch/checked-2.log"
}
cut=
for _ in $(seq 1200); do
    if [[ -f $scratch/checked-2.log ]] &&
        (($(find "$class/results" -name results.json 2>/dev/null | wc -l) >= 2)); then
        cut=$(in_flight)
        [[ -n $cut ]] && break
    fi
    sleep 0.05
done
ip link set "${names[1]}" down
[[ -n $cut ]] || fail "the second host was checking nothing when it was cut off"
echo "ok - cut off ${hosts[1]} while it checked $cut, once $(find "$class/results" -name results.json | wc -l) results had come back"
status=0
wait "$run" || status=$?
((status == 0)) || fail "the recipe exited $status: $(tail -n 20 "$scratch/recipe.out")"

# Each submission's results arrived, with the verdict it gets alone.
python3 - "$scratch/alone" "$class/results" "$scratch" "$count" <<'PY' || failures=$((failures + 1))
import json, os, re, sys
alone, spread, scratch, count = sys.argv[1:]
problems = []

def verdict(folder, name):
    try:
        with open(os.path.join(folder, name, "results.json")) as file:
            document = json.load(file)
    except (OSError, ValueError) as error:
        return f"no results ({error.__class__.__name__})"
    return document["status"], [test["name"] for test in document["tests"] if test["status"] != "pass"]

names = sorted(name for name in os.listdir(alone)
               if os.path.isdir(os.path.join(alone, name)) and not name.startswith("."))
if len(names) != int(count):
    problems.append(f"{len(names)} results alone, of {count} submissions")
for name in names:
    if verdict(spread, name) != verdict(alone, name):
        problems.append(f"{name}: {verdict(spread, name)} across hosts, {verdict(alone, name)} alone")
extra = {name for name in os.listdir(spread) if not name.startswith(".")} - set(names) \
    - {"summary.csv", "index.html"}
if extra:
    problems.append(f"results that no submission has: {sorted(extra)}")
# Each check each host made: a submission is checked once by the hosts
# that stayed, and once more only by the host cut off, whose result did
# not come back.
checks = {}
for host in (1, 2, 3):
    try:
        with open(os.path.join(scratch, f"checked-{host}.log")) as log:
            for line in log:
                found = re.search(r"submissions/(\S+)\.cpp", line)
                checks.setdefault(found.group(1) if found else line, []).append(host)
    except FileNotFoundError:
        pass
redone = []
for name in names:
    hosts = checks.get(name, [])
    stayed = [host for host in hosts if host != 2]
    if len(stayed) > 1 or hosts.count(2) > 1 or not hosts:
        problems.append(f"{name}: checked on hosts {hosts}")
    if 2 in hosts and stayed:
        redone.append(name)
if set(checks) - set(names):
    problems.append(f"checks of what is no submission: {sorted(set(checks) - set(names))}")
if not redone:
    problems.append(f"no job was redone: the host was cut off too late to test it; checks {checks}")
for problem in problems:
    print("FAIL -", problem)
if not problems:
    print(f"ok - {len(names)} submissions, each with its verdict alone; {len(redone)} checked "
          f"again after the cut ({', '.join(redone)}), every other once")
sys.exit(1 if problems else 0)
PY

# The class's summary finds every student's results.
status=0
summary=$(cd "$class" && "$project/checker/check" --summary results -- submissions/*.cpp 2>&1) || status=$?
if ((status == 1)) && [[ $summary == "$count submissions: "* && $summary != *'without results'* ]]; then
    echo "ok - --summary finds each student's results: $summary"
else
    fail "--summary exited $status, expected 1 (some fail), and said: $summary"
fi

# The hosts that stayed keep no folder of the work.
for host in 0 2; do
    left=$(nsenter --target "${sshd_pids[$host]}" --mount --net -- \
        find /root -mindepth 1 -maxdepth 3 -path /root/factorial -prune -o -path /root/.ssh -prune -o -print 2>&1 | \
        grep -v '^/root/.parallel$\|^/root/.parallel/tmp$' || true)
    [[ -z $left ]] || fail "host ${hosts[$host]} kept: $left"
done
((failures == 0)) || { echo "$failures failed"; exit 1; }
echo "ok - the hosts that stayed keep nothing of the work"
