/* Starts a program with a standard output that fails in a way the shell
 * cannot arrange:
 *
 *   stdout-fault close=ERRNO PROGRAM [ARG]...
 *       every write succeeds, but closing standard output fails with ERRNO
 *       (EIO, ENOSPC or EDQUOT), as on a network file system that reports a
 *       failed write only at close.  A seccomp filter does it, so it works on
 *       a static program, where LD_PRELOAD does not, and on a program run
 *       under an emulator, whose close(1) is this machine's close(1).
 *   stdout-fault hangup PROGRAM [ARG]...
 *       standard output is a terminal whose other end has been closed, so
 *       every write fails with EIO.
 *
 * Exits 77 when the kernel refuses what the mode needs (the test that uses it
 * reports that as skipped), 2 on a usage error, and 126 or 127 when PROGRAM
 * cannot be run. */

#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#if defined(__x86_64__)
#define HOST_AUDIT_ARCH AUDIT_ARCH_X86_64
#elif defined(__aarch64__)
#define HOST_AUDIT_ARCH AUDIT_ARCH_AARCH64
#elif defined(__riscv) && __riscv_xlen == 64
#define HOST_AUDIT_ARCH AUDIT_ARCH_RISCV64
#elif defined(__arm__)
#define HOST_AUDIT_ARCH AUDIT_ARCH_ARM
#elif defined(__i386__)
#define HOST_AUDIT_ARCH AUDIT_ARCH_I386
#else
#error "stdout-fault: add this processor's AUDIT_ARCH"
#endif

static int refused(const char *what)
{
    fprintf(stderr, "stdout-fault: the kernel refuses %s: %s\n", what, strerror(errno));
    return 77;
}

static int error_number(const char *name)
{
    static const struct {
        const char *name;
        int number;
    } known[] = {{"EIO", EIO}, {"ENOSPC", ENOSPC}, {"EDQUOT", EDQUOT}};
    for (size_t i = 0; i < sizeof known / sizeof known[0]; ++i) {
        if (strcmp(name, known[i].name) == 0) {
            return known[i].number;
        }
    }
    return 0;
}

/* close(1) fails with the given error; every other system call, and a close
 * of any other descriptor, goes through. */
static int fail_close_of_stdout(int error)
{
    struct sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, HOST_AUDIT_ARCH, 0, 5),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_close, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, args[0])),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, STDOUT_FILENO, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ((unsigned)error & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    struct sock_fprog program = {
        .len = (unsigned short)(sizeof filter / sizeof filter[0]),
        .filter = filter,
    };
    if (prctl(PR_SET_NO_NEW_PRIVS, 1L, 0L, 0L, 0L) != 0) {
        return refused("no_new_privs");
    }
    if (prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program, 0L, 0L) != 0) {
        return refused("a seccomp filter");
    }
    return 0;
}

/* Standard output becomes the terminal end of a pseudo-terminal whose
 * controlling end is then closed: the terminal has hung up. */
static int hung_up_terminal(void)
{
    const int controller = posix_openpt(O_RDWR | O_NOCTTY);
    if (controller < 0 || grantpt(controller) != 0 || unlockpt(controller) != 0) {
        return refused("a pseudo-terminal");
    }
    const char *name = ptsname(controller);
    const int terminal = name == NULL ? -1 : open(name, O_WRONLY | O_NOCTTY);
    if (terminal < 0) {
        return refused("the pseudo-terminal's terminal end");
    }
    if (dup2(terminal, STDOUT_FILENO) < 0) {
        perror("stdout-fault: dup2");
        return 2;
    }
    close(terminal);
    close(controller);
    return 0;
}

int main(int argc, char **argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: stdout-fault close=EIO|close=ENOSPC|close=EDQUOT|hangup PROGRAM [ARG]...\n");
        return 2;
    }
    int status;
    if (strncmp(argv[1], "close=", 6) == 0 && error_number(argv[1] + 6) != 0) {
        status = fail_close_of_stdout(error_number(argv[1] + 6));
    } else if (strcmp(argv[1], "hangup") == 0) {
        status = hung_up_terminal();
    } else {
        fprintf(stderr, "stdout-fault: unknown mode %s\n", argv[1]);
        return 2;
    }
    if (status != 0) {
        return status;
    }
    execvp(argv[2], &argv[2]);
    fprintf(stderr, "stdout-fault: cannot run %s: %s\n", argv[2], strerror(errno));
    return errno == ENOENT ? 127 : 126;
}
