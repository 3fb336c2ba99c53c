"""The files a submission hands over and the folders results go to, opened
so that neither a symbolic link, a FIFO nor a giant can lead the checker,
which may run as root, anywhere else: every path is opened without following
a link (O_NOFOLLOW), what is inside a folder is reached from that folder's
own descriptor (the *at calls, dir_fd=), and what was opened is judged by
fstat of the descriptor, never by the name again."""

import atexit
import json
import os
import secrets
import stat
import tempfile
import threading

from text import escaped

from limits import SOURCE_BYTES  # the largest main.cpp that is read
# The only files the checker writes into DIR/NAME; an earlier run's are removed.
RESULT_FILES = ("results.json", "facts.json", "gdb.log", "report.html")
# The files it writes into DIR itself, for the class: no submission's results
# folder takes one of these names (in any case, for a file system that folds it).
CLASS_FILES = ("summary.csv", "index.html")

_PATH = getattr(os, "O_PATH", 0)
_NOFOLLOW = os.O_NOFOLLOW | os.O_CLOEXEC


class Refused(Exception):
    """What is wrong with one submission, or with where its results go: that
    submission's error, with this reason; the rest of the class goes on."""


def _kind(mode):
    if stat.S_ISLNK(mode):
        return "a symbolic link"
    if stat.S_ISDIR(mode):
        return "a folder"
    if stat.S_ISFIFO(mode):
        return "a FIFO"
    if stat.S_ISSOCK(mode):
        return "a socket"
    if stat.S_ISCHR(mode) or stat.S_ISBLK(mode):
        return "a device"
    return "not a regular file"


def _shown(path):
    return escaped(os.fsdecode(path))


def _reopen(fd, flags):
    """A descriptor for reading the very file that the O_PATH descriptor FD
    names: /proc/self/fd/N leads to that inode and to no other."""
    return os.open(f"/proc/self/fd/{fd}", flags | os.O_CLOEXEC)


def _read_regular(path_fd, label):
    """Reads, once, the regular file that PATH_FD (O_PATH) names, at most
    SOURCE_BYTES; opening it never blocks and reaches no device."""
    info = os.fstat(path_fd)
    if stat.S_ISLNK(info.st_mode):
        raise Refused(f"{label} is a symbolic link")
    if stat.S_ISDIR(info.st_mode):
        raise Refused(f"{label} is a folder")
    if not stat.S_ISREG(info.st_mode):
        raise Refused(f"{label} is not a regular file ({_kind(info.st_mode)})")
    if info.st_size > SOURCE_BYTES:
        raise Refused(f"{label} is larger than {SOURCE_BYTES >> 20} MB")
    fault = _sharing_fault(info)
    if fault:
        raise Refused(f"{label} {fault}")
    try:
        fd = _reopen(path_fd, os.O_RDONLY | os.O_NONBLOCK | os.O_NOCTTY)
    except OSError as error:
        raise Refused(f"{label} cannot be read ({error.strerror})") from None
    try:
        again = os.fstat(fd)
        if (again.st_dev, again.st_ino) != (info.st_dev, info.st_ino) \
                or not stat.S_ISREG(again.st_mode):
            raise Refused(f"{label} changed while it was read")
        chunks, size = [], 0
        while size <= SOURCE_BYTES:
            chunk = os.read(fd, SOURCE_BYTES + 1 - size)
            if not chunk:
                break
            chunks.append(chunk)
            size += len(chunk)
        if size > SOURCE_BYTES:
            raise Refused(f"{label} is larger than {SOURCE_BYTES >> 20} MB")
        return b"".join(chunks)
    finally:
        os.close(fd)


def _sharing_fault(info):
    """Why a regular file may be another's, not the submission's own, or
    None: a second name of the file (a hard link, which can lead anywhere on
    its file system, as a symbolic link can), or, as root, a file that no
    unprivileged user could read (neither its owner, not root, nor everyone
    else may), which the checker, as root, would read all the same."""
    if info.st_nlink > 1:
        return (f"has {info.st_nlink} hard links: a source that is also another file is not "
                "read (copy it, cp without -l)")
    if os.geteuid() == 0 and not (info.st_mode & stat.S_IROTH
                                  or (info.st_uid != 0 and info.st_mode & stat.S_IRUSR)):
        return (f"can be read by root alone (owner uid {info.st_uid}, mode "
                f"{stat.filemode(info.st_mode)}): the checker reads only what an unprivileged "
                "user could (its owner, not root, or everyone)")
    return None


def _open_path(name, dir_fd=None):
    """An O_PATH descriptor of NAME itself, a link being the link."""
    return os.open(name, _PATH | _NOFOLLOW, dir_fd=dir_fd)


def _is_source_name(name):
    return name.lower().endswith(".cpp") and not name.startswith(".")


def is_submission(path):
    """Whether PATH is handed over as a submission: a folder, or a file whose
    name ends in .cpp (a link or a FIFO of that name too, to be refused by
    name).  Anything else the shell's * matched (notes.txt, grades.csv) is
    not one."""
    try:
        mode = os.lstat(path).st_mode
    except OSError:
        return True          # its row says what is wrong with it
    return stat.S_ISDIR(mode) or _is_source_name(os.path.basename(os.path.normpath(path)))


def _listing(folder):
    """The names in the open folder FOLDER, each with whether it is a folder
    (a link is not one), dot names left out."""
    with os.scandir(folder) as entries:
        return sorted((entry.name, entry.is_dir(follow_symlinks=False)) for entry in entries
                      if not entry.name.startswith("."))


def _source_in(folder, label):
    """The name of the source in the open folder FOLDER: main.cpp, else a
    single main.cpp of other case (Main.cpp), else the folder's single .cpp;
    None when it holds no .cpp.  Raises Refused when several could be it."""
    entries = _listing(folder)
    names = [name for name, _ in entries]
    if "main.cpp" in names:
        return "main.cpp"
    mains = [name for name in names if name.lower() == "main.cpp"]
    if len(mains) == 1:
        return mains[0]
    sources = [name for name in names if _is_source_name(name)]
    if len(sources) == 1:
        return sources[0]
    if sources:
        listed = ", ".join(_shown(name) for name in sources[:4])
        raise Refused(f"{label} holds {len(sources)} .cpp files ({listed}"
                      f"{', ...' if len(sources) > 4 else ''}) and no main.cpp: which one is "
                      "the submission is not clear")
    return None


class Source:
    """What was read for one submission: its bytes (UTF-8), the path they
    were read from, the bytes' SHA-256 as they were, and what the intake
    found worth saying (another name, a folder down, a conversion)."""

    def __init__(self, data, path, digest, notes):
        self.data = data
        self.path = path
        self.sha256 = digest
        self.notes = notes


def read_source(submission):
    """The bytes of SUBMISSION's source: the file itself, or the source in the
    folder (main.cpp, Main.cpp, its single .cpp, or one of those in its
    single folder).  Raises Refused with the reason for anything else: a
    symbolic link (the submission or its source), a FIFO, a device, a folder
    without a source, a main.cpp that is a folder, more than 1 MB, a text
    neither UTF-8 nor UTF-16 with its byte-order mark."""
    return read_submission(submission).data


def read_submission(submission):
    """read_source's Source (see there)."""
    label = _shown(os.path.basename(os.path.normpath(submission)) or submission)
    try:
        top = _open_path(submission)
    except FileNotFoundError:
        raise Refused(f"{label}: no such file or folder") from None
    except OSError as error:
        raise Refused(f"{label} cannot be opened ({error.strerror})") from None
    notes = []
    try:
        mode = os.fstat(top).st_mode
        if not stat.S_ISDIR(mode):
            return _decoded(_read_regular(top, label), label, submission, notes)
        try:
            folder = os.open(f"/proc/self/fd/{top}", os.O_RDONLY | os.O_DIRECTORY | os.O_CLOEXEC)
        except OSError as error:
            raise Refused(f"the folder {label} cannot be opened ({error.strerror})") from None
        inside = ""
        try:
            name = _source_in(folder, label)
            if name is None:
                entries = _listing(folder)
                folders = [entry for entry, is_folder in entries if is_folder]
                if len(folders) == 1:
                    # lab2/main.cpp: the one folder it holds, beside no source.
                    try:
                        lower = os.open(folders[0], os.O_RDONLY | os.O_DIRECTORY | _NOFOLLOW,
                                        dir_fd=folder)
                    except OSError as error:
                        raise Refused(f"{_shown(folders[0])} cannot be opened "
                                      f"({error.strerror})") from None
                    os.close(folder)
                    folder = lower
                    inside = folders[0] + "/"
                    name = _source_in(folder, _shown(folders[0]))
            if name is None:
                raise Refused("a folder without main.cpp, nor any .cpp file there or in "
                              "the one folder it holds")
            try:
                inner = _open_path(name, dir_fd=folder)
            except OSError as error:
                raise Refused(f"{_shown(inside + name)} cannot be opened "
                              f"({error.strerror})") from None
        finally:
            os.close(folder)
        if inside or name != "main.cpp":
            notes.append(f"read {_shown(inside + name)}, as its main.cpp")
        try:
            return _decoded(_read_regular(inner, _shown(inside + name)), _shown(inside + name),
                            os.path.join(submission, inside + name), notes)
        finally:
            os.close(inner)
    finally:
        os.close(top)


BOMS = ((b"\xff\xfe\x00\x00", "UTF-32"), (b"\x00\x00\xfe\xff", "UTF-32"),
        (b"\xff\xfe", "utf-16-le"), (b"\xfe\xff", "utf-16-be"))


def _decoded(data, label, path, notes):
    """A Source of DATA as UTF-8: UTF-16 with its byte-order mark is
    converted (and said); any other text that is not UTF-8 is refused, with
    what it seems to be."""
    import hashlib
    digest = hashlib.sha256(data).hexdigest()
    for mark, encoding in BOMS:
        if not data.startswith(mark):
            continue
        if encoding == "UTF-32":
            raise Refused(f"{label} is UTF-32 text: save it as UTF-8")
        try:
            text = data[len(mark):].decode(encoding)
        except UnicodeDecodeError as error:
            raise Refused(f"{label} begins as UTF-16 but is not: byte {error.start + 2} "
                          "cannot be read as UTF-16; save it as UTF-8") from None
        order = "little" if encoding.endswith("le") else "big"
        notes.append(f"{label} is UTF-16 ({order}-endian, with its byte-order mark): "
                     "converted to UTF-8 to be checked")
        return Source(text.encode("utf-8"), path, digest, notes)
    if b"\x00" in data:
        at = data.index(b"\x00")
        raise Refused(f"{label} holds a NUL byte (byte {at + 1}): it looks like UTF-16 without "
                      "its byte-order mark; save it as UTF-8")
    try:
        data.decode("utf-8")
    except UnicodeDecodeError as error:
        before = data[:error.start]
        line = before.count(b"\n") + 1
        column = error.start - (before.rfind(b"\n") + 1) + 1
        byte = data[error.start]
        if b"\x00" in data[:64]:
            seems = "UTF-16 without a byte-order mark"
        elif byte >= 0x80:
            seems = "Latin-1 or Windows-1252"
        else:
            seems = "not text"
        raise Refused(f"{label} is not UTF-8 text (it looks like {seems}): byte "
                      f"{byte:#04x} at line {line}, column {column}; save it as UTF-8") from None
    return Source(data, path, digest, notes)


def source_or_reason(submission):
    """(Source, None) for a source that can be checked, (None, reason) for
    one that cannot."""
    try:
        return read_submission(submission), None
    except Refused as error:
        return None, str(error)


_snapshots = None
_snapshot_lock = threading.Lock()


def snapshot(data):
    """A path to a private copy of DATA (mode 600, in a folder of mode 700
    that this process made), removed when the checker ends: what is copied
    from there later is what was read once, and nothing a submission can
    change or link."""
    global _snapshots
    with _snapshot_lock:
        if _snapshots is None:
            _snapshots = tempfile.mkdtemp(prefix="checker-sources-")
            atexit.register(remove_tree, _snapshots)
        path = os.path.join(_snapshots, f"{secrets.token_hex(8)}.cpp")
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL | _NOFOLLOW, 0o600)
    with os.fdopen(fd, "wb") as file:
        file.write(data)
    return path


def remove_snapshots():
    """Removes the copies that snapshot made, before the checker ends."""
    global _snapshots
    with _snapshot_lock:
        if _snapshots is not None:
            atexit.unregister(remove_tree)
            remove_tree(_snapshots)
            _snapshots = None


# Results.

class Folder:
    """An open folder, written and read through its descriptor alone."""

    def __init__(self, fd, path):
        self.fd = fd
        self.path = path

    def close(self):
        if self.fd is not None:
            os.close(self.fd)
            self.fd = None

    def __del__(self):
        self.close()


def _open_folder(name, dir_fd=None):
    fd = os.open(name, os.O_RDONLY | os.O_DIRECTORY | _NOFOLLOW, dir_fd=dir_fd)
    return fd


def _folder_fault(name, dir_fd, label):
    """Why NAME (in DIR_FD) is not a folder to write into."""
    try:
        info = os.stat(name, dir_fd=dir_fd, follow_symlinks=False)
    except OSError as error:
        return f"{label} cannot be opened ({error.strerror})"
    return f"{label} is {_kind(info.st_mode)}, not a folder"


def output_folder(path):
    """DIR, made if missing (mode 755) and opened without following a link:
    raises Refused when it is a link or not a folder."""
    label = _shown(path)
    try:
        os.mkdir(path, 0o755)
    except FileExistsError:
        pass
    except OSError as error:
        raise Refused(f"{label} cannot be made ({error.strerror})") from None
    try:
        return Folder(_open_folder(path), path)
    except OSError:
        raise Refused(_folder_fault(path, None, label)) from None


def results_folder(output, name):
    """DIR/NAME for one submission's results, as a Folder: made if missing,
    else emptied of an earlier run's files (unlinked, never followed).
    Raises Refused when DIR/NAME is a link or not a folder, or holds
    anything but the files the checker writes there.  OUTPUT is a Folder
    (output_folder) or a path."""
    if not isinstance(output, Folder):
        output = output_folder(output)
        try:
            return results_folder(output, name)
        finally:
            output.close()
    label = _shown(os.path.join(output.path, name))
    if name in ("", ".", "..") or "/" in name or name.lower() in CLASS_FILES:
        raise Refused(f"{label} is not a name for a results folder")
    try:
        os.mkdir(name, 0o755, dir_fd=output.fd)
    except FileExistsError:
        pass
    except OSError as error:
        raise Refused(f"{label} cannot be made ({error.strerror})") from None
    try:
        fd = _open_folder(name, dir_fd=output.fd)
    except OSError:
        raise Refused(_folder_fault(name, output.fd, label)
                      + ": the results are not written there") from None
    folder = Folder(fd, os.path.join(output.path, name))
    strangers, earlier = [], []
    with os.scandir(fd) as entries:
        for entry in entries:
            if entry.name in RESULT_FILES and not entry.is_dir(follow_symlinks=False):
                earlier.append(entry.name)
            else:
                strangers.append(entry.name)
    if strangers:
        folder.close()
        shown = ", ".join(_shown(name) for name in sorted(strangers)[:3])
        raise Refused(f"{label} holds files the checker does not write there ({shown}"
                      f"{', ...' if len(strangers) > 3 else ''}): it is left as it is")
    for entry in earlier:
        os.unlink(entry, dir_fd=fd)          # a link goes, not what it points to
    return folder


class Place:
    """DIR/NAME for one submission: made and emptied of an earlier run's
    files at once (results_folder, which raises Refused), then opened again
    only while that submission is checked, so that a class of any size holds
    one results folder open for each job, not one for each submission."""

    def __init__(self, output, name):
        results_folder(output, name).close()
        self.output = output.path
        self.name = name
        self.path = os.path.join(output.path, name)

    def open(self):
        """The folder, as a Folder; raises Refused when it is no longer one
        the checker writes into."""
        return results_folder(self.output, self.name)


def results_folder_plain(output, name):
    """The folder NAME in OUTPUT (a Folder), made if missing (mode 755) and
    opened without following a link, kept as it is; Refused otherwise."""
    label = _shown(os.path.join(output.path, name))
    try:
        os.mkdir(name, 0o755, dir_fd=output.fd)
    except FileExistsError:
        pass
    except OSError as error:
        raise Refused(f"{label} cannot be made ({error.strerror})") from None
    return open_inside(output, name)


def open_inside(output, name):
    """The folder NAME in OUTPUT (a Folder), opened without following a link;
    OSError when it is not a folder there."""
    try:
        return Folder(_open_folder(name, dir_fd=output.fd), os.path.join(output.path, name))
    except OSError:
        raise Refused(_folder_fault(name, output.fd, _shown(os.path.join(output.path, name))))


def read_plain_in(folder, filename, limit):
    """The text of FOLDER/FILENAME, a plain file opened without following a
    link, at most LIMIT bytes; OSError otherwise."""
    fd = os.open(filename, os.O_RDONLY | _NOFOLLOW | os.O_NONBLOCK, dir_fd=folder.fd)
    try:
        if not stat.S_ISREG(os.fstat(fd).st_mode):
            raise OSError(f"{filename} is not a file")
        return _read_upto(fd, limit).decode("utf-8", errors="replace")
    finally:
        os.close(fd)


def _read_upto(fd, limit):
    """At most LIMIT bytes of FD, read in the file's own size (no buffer of
    LIMIT for a small file)."""
    size = os.fstat(fd).st_size
    chunks, total = [], 0
    while total < limit:
        chunk = os.read(fd, min(limit - total, max(size - total, 0) + 1, 1 << 20))
        if not chunk:
            break
        chunks.append(chunk)
        total += len(chunk)
    return b"".join(chunks)


def _temporary_name(filename):
    # A dot first: a half-written file is never taken for a submission's folder.
    return f".{filename}.{os.getpid()}.{threading.get_ident()}.{secrets.token_hex(4)}"


def create_file(folder, filename, mode=0o644):
    """A new file FILENAME in FOLDER, open for writing in binary, replacing
    whatever was there by that name (a link is replaced, not followed)."""
    temporary = _temporary_name(filename)
    fd = os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_EXCL | _NOFOLLOW, mode,
                 dir_fd=folder.fd)
    try:
        os.replace(temporary, filename, src_dir_fd=folder.fd, dst_dir_fd=folder.fd)
    except OSError:
        os.close(fd)
        os.unlink(temporary, dir_fd=folder.fd)
        raise
    return os.fdopen(fd, "wb")


def write_file(folder, filename, data, mode=0o644):
    """Writes FILENAME in FOLDER at once: a new file of a name of its own,
    made with O_CREAT|O_EXCL|O_NOFOLLOW, then renamed over FILENAME, so that
    no reader sees half of it and no link is followed.  DATA is bytes or
    text (UTF-8)."""
    if isinstance(data, str):
        data = data.encode("utf-8")
    temporary = _temporary_name(filename)
    fd = os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_EXCL | _NOFOLLOW, mode,
                 dir_fd=folder.fd)
    try:
        with os.fdopen(fd, "wb") as file:
            file.write(data)
        os.replace(temporary, filename, src_dir_fd=folder.fd, dst_dir_fd=folder.fd)
    except BaseException:
        try:
            os.unlink(temporary, dir_fd=folder.fd)
        except OSError:
            pass
        raise


# Removing a tree that a program may have left with any modes and links.

def _remove_inside(fd):
    """Empties the open folder FD: links and files are unlinked, folders
    opened without following and emptied the same way."""
    with os.scandir(fd) as listing:
        entries = [(entry.name, entry.is_dir(follow_symlinks=False)) for entry in listing]
    for name, is_folder in entries:
        if not is_folder:
            try:
                os.unlink(name, dir_fd=fd)
            except FileNotFoundError:
                pass
            except IsADirectoryError:
                is_folder = True
            if not is_folder:
                continue
        _remove_folder(name, fd)


def _remove_folder(name, dir_fd):
    """Removes the folder NAME in DIR_FD with all it holds; a NAME that is a
    link, or not a folder, is left alone."""
    inner = _open_writable_folder(name, dir_fd)
    if inner is None:
        return
    try:
        _remove_inside(inner)
    finally:
        os.close(inner)
    try:
        os.rmdir(name, dir_fd=dir_fd)
    except OSError:
        pass


def _open_writable_folder(name, dir_fd):
    """The folder NAME in DIR_FD, opened without following a link, with mode
    700 given to it (to that folder, through its own descriptor) so that
    what it holds can be listed and removed; None when it is not a folder."""
    try:
        handle = _open_path(name, dir_fd=dir_fd)
    except OSError:
        return None
    try:
        if not stat.S_ISDIR(os.fstat(handle).st_mode):
            return None
        try:
            os.chmod(f"/proc/self/fd/{handle}", 0o700)
        except OSError:
            pass
        try:
            return _reopen(handle, os.O_RDONLY | os.O_DIRECTORY)
        except OSError:
            return None
    finally:
        os.close(handle)


def remove_tree(path):
    """Removes the folder PATH and all it holds, whatever modes a program
    gave them, without following a link anywhere: a PATH that is itself a
    link, or not a folder, is left alone.  None is nothing to remove."""
    if path is None:
        return
    parent, name = os.path.split(os.path.normpath(path))
    try:
        # The parent is the teacher's (the temporary folder, DIR): followed.
        parent_fd = os.open(parent or ".", os.O_RDONLY | os.O_DIRECTORY | os.O_CLOEXEC)
    except OSError:
        return
    try:
        _remove_folder(name, parent_fd)
    finally:
        os.close(parent_fd)


# A submission that cannot be checked, in the place of one that is.

def error_document(reason, more=None):
    """results.json for a submission that could not be checked; MORE, what
    is known of it (its name as given, its source, the time)."""
    document = {"version": 2, "status": "error"}
    document.update(more or {})
    document.update(message=reason, tests=[])
    return document


class Unchecked:
    """Stands where a Submission would, for one that is refused: check()
    writes its results.json (where its results folder could be had) and
    returns the outcome, an error with REASON."""

    def __init__(self, name, reason, place=None, more=None):
        self.name = name
        self.reason = reason
        self.place = place            # a Place, or None when DIR/NAME was refused
        self.out = None               # nothing of it is removed when the run stops
        self.session_trouble = None
        self.more = more or {}
        self.shown_name = self.more.get("submission") or name

    def check(self):
        if self.place is not None:
            try:
                folder = self.place.open()
            except Refused:
                folder = None
            if folder is not None:
                try:
                    write_file(folder, "results.json", json.dumps(
                        error_document(self.reason, self.more), indent=2,
                        ensure_ascii=False) + "\n")
                finally:
                    folder.close()
        return {"name": self.shown_name, "folder": self.name, "status": "error", "tests": [],
                "message": self.reason, "refused": self.place is None}


def read_file_in(folder, name, filename, limit):
    """The text of FOLDER/NAME/FILENAME, opened without following a link,
    at most LIMIT bytes; OSError when it is not a plain file there."""
    inner = _open_folder(name, dir_fd=folder.fd)
    try:
        fd = os.open(filename, os.O_RDONLY | _NOFOLLOW | os.O_NONBLOCK, dir_fd=inner)
    finally:
        os.close(inner)
    try:
        if not stat.S_ISREG(os.fstat(fd).st_mode):
            raise OSError(f"{filename} is not a file")
        return _read_upto(fd, limit).decode("utf-8", errors="replace")
    finally:
        os.close(fd)
