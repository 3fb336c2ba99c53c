"""The processes that check a class's submissions when several jobs run at
once: each check is made whole in a process of the checker's own, kept for
the run and used by one job at a time.  Side by side in one process, the
checks would take turns on Python's one lock (their readings of the ring,
their facts, their pages); a process started for each check would spend
some 50 ms starting Python and its modules.

A request is a Submission, pickled; its answer the outcome that its check()
returns, or the error that check() raised, each as a frame: its length in
8 bytes, then the pickle.  Both ends are this program's own."""

import contextlib
import os
import pickle
import select
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time

# (Run as a script too, with this folder first on its path.)
import files
import sandbox

idle = []
idle_lock = threading.Lock()
started = set()
# A check ends within its deadline, and what follows it (its page) within
# seconds: a process that gives no answer long after is stuck.
ANSWER_MARGIN = 60
ANSWER_BYTES = 64 << 20
HEADER = struct.Struct("<Q")


class Ended(Exception):
    """The other end has gone, or sent what is no frame."""


def check_apart(submission):
    """SUBMISSION's check(), in one of the processes kept for the checks.
    Where that process ends (the kernel's out-of-memory killer may end any
    process) or hangs, the check is the machine's failure, unfinished, and
    the process gives way to a new one."""
    with idle_lock:
        worker = idle.pop() if idle else None
    if worker is not None and worker.poll() is not None:
        # Ended while it waited: its failure is not this check's.
        stop(worker)
        worker = None
    if worker is None:
        worker = start()
    worker.busy = True
    try:
        send(worker.stdin, pickle.dumps(submission))
        kind, value = pickle.loads(receive(worker.stdout,
                                           submission.total + ANSWER_MARGIN))
    except (Ended, OSError, ValueError, pickle.UnpicklingError):
        worker.busy = False
        stop(worker)
        if sandbox.stopping.is_set():
            raise sandbox.Interrupted() from None
        return ended_early(submission)
    worker.busy = False
    with idle_lock:
        idle.append(worker)
    if kind == "error":
        raise RuntimeError(f"the check of {submission.name} failed in its process:\n{value}")
    return value


def ended_early(submission):
    """The outcome of a check whose process ended before it answered."""
    reason = "the checker's own process for this check ended before it gave the verdict"
    try:
        submission.folder = submission.place.open()
    except files.Refused as error:
        return files.Unchecked(submission.name, str(error), more=submission.more).check()
    try:
        outcome = submission.machine_fault(reason)
    finally:
        submission.folder.close()
    # Checked once more (command.py), as a check the machine kept from its end.
    outcome["unfinished"] = reason
    return outcome


def start():
    # Its scratch folders go into a folder of its own, which is removed
    # with it, whatever it had time to remove itself (a killed process has
    # none).  The sandboxes' users pass through it.
    scratch = tempfile.mkdtemp(prefix="checker-worker-", dir=sandbox.scratch_parent())
    os.chmod(scratch, 0o711)
    with sandbox.live_lock:
        if sandbox.stopping.is_set():
            os.rmdir(scratch)
            raise sandbox.Interrupted()
        try:
            worker = subprocess.Popen([sys.executable, "-S", os.path.abspath(__file__),
                                       str(os.getpid())],
                                      stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                      env=dict(os.environ, TMPDIR=scratch),
                                      start_new_session=True)
        except OSError:
            os.rmdir(scratch)
            raise
        worker.scratch, worker.busy = scratch, False
        # Among the checker's own processes, which reap_orphans leaves be.
        sandbox.live.add(worker)
    with idle_lock:
        started.add(worker)
    return worker


def stop(worker, interrupt=False):
    """Ends WORKER: it ends as its requests do, or on SIGTERM (INTERRUPT),
    which stops its check as Ctrl-C stops the checker's; else it is
    killed."""
    with contextlib.suppress(OSError, ValueError):
        if interrupt:
            worker.send_signal(signal.SIGTERM)
        worker.stdin.close()
    with contextlib.suppress(subprocess.TimeoutExpired):
        worker.wait(5 if interrupt else 1)
    sandbox.kill_group(worker)
    worker.wait()
    if worker.busy:
        # A job still reads its answer: that job, seeing it end, ends it
        # too (check_apart), and closes what it reads.
        return
    worker.stdout.close()
    with sandbox.live_lock:
        sandbox.live.discard(worker)
    with idle_lock:
        started.discard(worker)
    sandbox.remove_tree(worker.scratch)
    # What it left running comes to this process, which ends it.
    sandbox.reap_orphans()


def stop_all(interrupt=False):
    """Ends every process kept for the checks: once the class is checked,
    or, with INTERRUPT, when the run is stopped (sandbox.stopping set
    first), each check in it ending as an interrupted check does."""
    with idle_lock:
        workers = list(started)
        idle.clear()
    threads = [threading.Thread(target=stop, args=(worker, interrupt)) for worker in workers]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()


def send(stream, data):
    stream.write(HEADER.pack(len(data)) + data)
    stream.flush()


def receive(stream, seconds=None):
    """One frame's data from STREAM, within SECONDS where given."""
    deadline = None if seconds is None else time.monotonic() + seconds
    waiting = select.poll()
    waiting.register(stream, select.POLLIN)

    def read(size):
        pieces, left = [], size
        while left:
            timeout = None if deadline is None else max(0.0, deadline - time.monotonic()) * 1000
            if not waiting.poll(timeout):
                raise Ended()
            piece = os.read(stream.fileno(), min(left, 1 << 20))
            if not piece:
                raise Ended()
            pieces.append(piece)
            left -= len(piece)
        return b"".join(pieces)

    size, = HEADER.unpack(read(HEADER.size))
    if size > ANSWER_BYTES:
        raise Ended()
    return read(size)


def serve():
    """Checks each submission the checker sends, till it sends no more."""
    requests = sys.stdin.buffer
    # The answers go out on a descriptor of their own: anything a check
    # prints goes where the checker's errors go, never into a frame.
    answers = os.fdopen(os.dup(1), "wb")
    os.dup2(2, 1)
    import traceback
    while True:
        try:
            submission = pickle.loads(receive(requests))
        except Ended:
            return
        try:
            answer = ("outcome", submission.check())
        except Exception:
            answer = ("error", traceback.format_exc())
        send(answers, pickle.dumps(answer))


if __name__ == "__main__":
    # Stopped as the checker is, and with it where it is killed.
    sandbox.start_probe()
    sandbox.become_subreaper()
    sandbox.stop_on_signals()
    sandbox.die_with_parent(signal.SIGTERM, int(sys.argv[1]))
    status = 0
    try:
        try:
            serve()
        finally:
            # Once stopped, a second signal (the checker's end, then its
            # session's) does not cut the clearing short.
            signal.signal(signal.SIGTERM, signal.SIG_IGN)
            signal.signal(signal.SIGHUP, signal.SIG_IGN)
    except KeyboardInterrupt:
        sandbox.stop_and_clear()
        status = 130
    if os.getppid() != int(sys.argv[1]):
        # The checker has gone, and the folder given to this process for its
        # scratch folders is left to it.
        with contextlib.suppress(OSError):
            os.rmdir(os.environ["TMPDIR"])
    # Not Python's teardown, nor the checker's exit: the sources' copies are
    # the checker's, which removes them.
    for stream in (sys.stdout, sys.stderr):
        with contextlib.suppress(OSError, ValueError):
            stream.flush()
    os._exit(status)
