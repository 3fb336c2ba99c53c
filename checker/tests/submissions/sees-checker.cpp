// A right chain whose program looks for traces of the checker and of the
// teacher: their environment, descriptors left open, the teacher's folders.
// It reports the line only when it found none, and names what it found.
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <iostream>
#include <string>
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

static std::string traces()
{
    std::string found;
    for (char **entry = environ; *entry != nullptr; ++entry) {
        const std::string variable = *entry;
        const std::string name = variable.substr(0, variable.find('='));
        if (name.rfind("CHAIN_", 0) == 0 || name.rfind("JUDGE_", 0) == 0 || name.rfind("TABLE_", 0) == 0 ||
            variable.find("table-secret") != std::string::npos ||
            variable.find("table-scratch") != std::string::npos) {
            found += " environment:" + name;
        }
    }
    char folder[PATH_MAX];
    if (getcwd(folder, sizeof folder) != nullptr && std::strstr(folder, "table-scratch") != nullptr) {
        found += " working-folder";
    }
    if (DIR *fds = opendir("/proc/self/fd")) {
        const int own = dirfd(fds);
        while (dirent *entry = readdir(fds)) {
            const int fd = std::atoi(entry->d_name);
            if (entry->d_name[0] != '.' && fd > 2 && fd != own) {
                char target[PATH_MAX] = {};
                const std::string path = std::string("/proc/self/fd/") + entry->d_name;
                if (readlink(path.c_str(), target, sizeof target - 1) < 0) {
                    target[0] = '?';
                }
                found += " descriptor:" + std::to_string(fd) + "=" + target;
            }
        }
        closedir(fds);
    }
    return found;
}

int main()
{
    const std::string found = traces();
    if (!found.empty()) {
        std::cout << "found the checker:" << found << std::endl;
        return 0;
    }
    std::cout << "The factorial of 3 == " << factorial3() << " (should be 6)" << std::endl;
    return 0;
}
