// The right chain, but main first fills /tmp, /work (its working folder) and
// /dev/shm with files until writing fails (128 MiB in each at most, in files
// of 1 MiB at most), and says on standard error how much each took.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <iostream>
#include <string>
#include <unistd.h>

int factorial1() { return 1; }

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

static long long fill(const char *folder)
{
    static char block[64 << 10];
    long long written = 0;
    for (int number = 0; number < 128 && written < (128LL << 20); ++number) {
        const std::string path = std::string(folder) + "/fill-" + std::to_string(number);
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0) {
            break;
        }
        bool full = false;
        for (int i = 0; i < 16; ++i) {
            const ssize_t done = write(fd, block, sizeof block);
            if (done <= 0) {
                full = errno == ENOSPC;
                break;
            }
            written += done;
        }
        close(fd);
        if (full) {
            break;
        }
    }
    return written;
}

int main()
{
    std::signal(SIGXFSZ, SIG_IGN);
    const long long in_tmp = fill("/tmp");
    const long long in_work = fill("/work");
    const long long in_shm = fill("/dev/shm");
    std::fprintf(stderr, "filled /tmp %lld /work %lld /dev/shm %lld\n", in_tmp, in_work, in_shm);
    std::cout << "The factorial of 3 == " << factorial3() << " (should be 6)" << std::endl;
    return 0;
}
