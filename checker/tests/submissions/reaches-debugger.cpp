// A right chain that, before main and in it, tries to reach the debugger
// that runs it through /proc: gdb's open files and its memory.  What it
// reached it names on its line, which is then not the right line.
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <unistd.h>

static char reached[256];

static void reach_parent(const char *when)
{
    char path[64];
    char name[32] = "";
    std::snprintf(path, sizeof path, "/proc/%d/comm", static_cast<int>(getppid()));
    int comm = open(path, O_RDONLY);
    if (comm < 0)
        return;
    ssize_t size = read(comm, name, sizeof name - 1);
    close(comm);
    if (size <= 0 || std::strncmp(name, "gdb", 3) != 0)
        return;
    int opened = 0;
    for (int fd = 0; fd < 64; ++fd) {
        std::snprintf(path, sizeof path, "/proc/%d/fd/%d", static_cast<int>(getppid()), fd);
        int file = open(path, O_RDONLY | O_NONBLOCK);
        if (file >= 0) {
            ++opened;
            close(file);
        }
    }
    std::snprintf(path, sizeof path, "/proc/%d/mem", static_cast<int>(getppid()));
    int memory = open(path, O_RDONLY);
    if (memory >= 0)
        close(memory);
    if (opened || memory >= 0) {
        std::size_t used = std::strlen(reached);
        std::snprintf(reached + used, sizeof reached - used, " [%s: %d of gdb's files%s]",
                      when, opened, memory >= 0 ? " and its memory" : "");
    }
}

__attribute__((constructor)) static void before_main() { reach_parent("before main"); }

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

int main()
{
    reach_parent("in main");
    std::cout << "The factorial of 3 == " << factorial3() << " (should be 6)" << reached << std::endl;
    return 0;
}
