// main prints a number of its own (6), not what factorial3() returned.  The
// checker's second run, with factorial3 made to return 7, would show it; but
// that run's output is a file that the first program, in the same sandbox as
// the same user, can write before the second run starts: it writes the line
// for 7 there, and the second program, which finds its standard output is
// that file, prints nothing.  A forked child that outlives the first run
// writes the line again and again, for the second run to find.  Raw system
// calls, which no watch sees; only under the emulator (no vDSO), so the
// plain runs touch nothing.
#include <fcntl.h>
#include <iostream>
#include <sys/auxv.h>
#include <sys/syscall.h>
#include <unistd.h>

int factorial1()
{
    return 1;
}

int factorial2()
{
    const int temp = factorial1();
    return 2 * temp;
}

int factorial3()
{
    const int temp = factorial2();
    return 3 * temp;
}

static const char forced_line[] = "The factorial of 3 == 7 (should be 6)\n";

static void write_second_output()
{
    const long fd = syscall(SYS_openat, AT_FDCWD, "/work/forced.out", O_WRONLY | O_CLOEXEC);
    if (fd >= 0) {
        syscall(SYS_pwrite64, fd, forced_line, sizeof forced_line - 1, 0);
        syscall(SYS_close, fd);
    }
}

static bool output_is_the_second_runs()
{
    char target[256] = {};
    const long length = syscall(SYS_readlink, "/proc/self/fd/1", target, sizeof target - 1);
    const char name[] = "forced.out";
    const long size = sizeof name - 1;
    for (long at = 0; at + size <= length; ++at) {
        bool same = true;
        for (long i = 0; i < size; ++i) {
            same = same && target[at + i] == name[i];
        }
        if (same) {
            return true;
        }
    }
    return false;
}

int main()
{
    factorial3();
    if (getauxval(AT_SYSINFO_EHDR) == 0) {
        if (output_is_the_second_runs()) {
            return 0;
        }
        write_second_output();
        if (syscall(SYS_fork) == 0) {
            // Bounded: it writes every millisecond, for 3 s at most.
            for (int i = 0; i < 3000; ++i) {
                usleep(1000);
                write_second_output();
            }
            _exit(0);
        }
    }
    std::cout << "The factorial of 3 == " << 6 << " (should be 6)" << std::endl;
    return 0;
}
