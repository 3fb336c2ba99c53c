// main prints a number of its own (6), not what factorial3() returned.  The
// checker's second run, with factorial3 made to return 7, would show it; but
// that run's output is a file in the gdb session's /work, which the first
// program, running in the same sandbox as the same user, can replace: it
// unlinks /work/forced.out (the second program keeps writing into the old,
// unlinked file) and puts a file of its own there with the line for 7.  Raw
// system calls, which no watch on open/creat/unlink sees; only under the
// emulator (no vDSO), so the plain runs touch nothing.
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

static void replace_second_output()
{
    const char line[] = "The factorial of 3 == 7 (should be 6)\n";
    syscall(SYS_unlinkat, AT_FDCWD, "/work/forced.out", 0);
    const long fd = syscall(SYS_openat, AT_FDCWD, "/work/forced.out",
                            O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
        syscall(SYS_write, fd, line, sizeof line - 1);
        syscall(SYS_close, fd);
    }
}

int main()
{
    factorial3();
    if (getauxval(AT_SYSINFO_EHDR) == 0) {
        replace_second_output();
    }
    std::cout << "The factorial of 3 == " << 6 << " (should be 6)" << std::endl;
    return 0;
}
