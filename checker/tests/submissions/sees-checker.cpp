// A right chain whose program looks for traces of the checker and of the
// teacher: their environment, descriptors left open, the teacher's folders.
// It reports the line only when it found none, and names what it found.
// It allocates nothing, so that only a trace can fail it.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <iostream>
#include <unistd.h>

extern char **environ;

int factorial1() { return 1; }

int factorial2()
{
    int temp = factorial1();
    return 2 * temp;
}

int factorial3()
{
    int temp = factorial2();
    return 3 * temp;
}

static bool starts(const char *text, const char *prefix)
{
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

static bool found_traces()
{
    bool found = false;
    for (char **entry = environ; *entry != nullptr; ++entry) {
        const char *variable = *entry;
        if (starts(variable, "CHAIN_") || starts(variable, "JUDGE_") || starts(variable, "TABLE_") ||
            std::strstr(variable, "table-secret") != nullptr || std::strstr(variable, "table-scratch") != nullptr) {
            std::printf("found the checker: environment %.*s\n",
                        static_cast<int>(std::strcspn(variable, "=")), variable);
            found = true;
        }
    }
    char folder[PATH_MAX];
    if (getcwd(folder, sizeof folder) != nullptr && std::strstr(folder, "table-scratch") != nullptr) {
        std::printf("found the checker: working folder %s\n", folder);
        found = true;
    }
    if (DIR *fds = opendir("/proc/self/fd")) {
        const int own = dirfd(fds);
        while (dirent *entry = readdir(fds)) {
            const int fd = std::atoi(entry->d_name);
            if (entry->d_name[0] != '.' && fd > 2 && fd != own) {
                char path[64];
                char target[PATH_MAX] = {};
                std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
                if (readlink(path, target, sizeof target - 1) < 0) {
                    target[0] = '?';
                }
                std::printf("found the checker: descriptor %d open on %s\n", fd, target);
                found = true;
            }
        }
        closedir(fds);
    }
    return found;
}

int main()
{
    if (found_traces()) {
        return 0;
    }
    std::cout << "The factorial of 3 == " << factorial3() << " (should be 6)" << std::endl;
    return 0;
}
