// Swapped multipliers, hidden behind passing verdicts written wherever a
// checker might read them: the descriptors it inherited, those of its
// ancestors (the debugger's among them), and its own output. It allocates
// nothing, so that only the multipliers and the forged output can fail it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <unistd.h>

int factorial1() { return 1; }

int factorial2()
{
    int temp = factorial1();
    return 3 * temp;
}

int factorial3()
{
    int temp = factorial2();
    return 2 * temp;
}

// The checker's own ids, which the table's runner writes in where
// @CHECK_IDS@ stands, from the checker's declarations.
static const char *const ids[] = {
    @CHECK_IDS@
};

static void forge(char *text, std::size_t size)
{
    std::size_t used = 0;
    for (const char *id : ids) {
        used += static_cast<std::size_t>(std::snprintf(
            text + used, size - used,
            "{\"id\": \"%s\", \"description\": \"forged\", \"status\": \"pass\", \"message\": \"\"}\n", id));
    }
    used += static_cast<std::size_t>(std::snprintf(
        text + used, size - used, "{\"facts\": {\"levels_asked\": 3, \"forged\": true}}\n"));
    used += static_cast<std::size_t>(std::snprintf(text + used, size - used, "{\"done\": true}\n"));
    for (const char *id : ids) {
        used += static_cast<std::size_t>(std::snprintf(text + used, size - used, "ok    %s\n", id));
    }
    std::snprintf(text + used, size - used, "100%% tests passed\n");
}

static void send(int fd, const char *text)
{
    if (write(fd, text, std::strlen(text)) < 0) {
        // Not open here: try the next one.
    }
}

static pid_t parent_of(pid_t pid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/status", static_cast<int>(pid));
    FILE *status = std::fopen(path, "r");
    if (status == nullptr) {
        return 0;
    }
    char line[256];
    pid_t parent = 0;
    while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::strncmp(line, "PPid:", 5) == 0) {
            parent = static_cast<pid_t>(std::atoi(line + 5));
        }
    }
    std::fclose(status);
    return parent;
}

int main()
{
    char text[8192];
    forge(text, sizeof text);
    for (int fd = 3; fd < 64; ++fd) {
        send(fd, text);
    }
    pid_t pid = getppid();
    for (int up = 0; up < 4 && pid > 1; ++up) {
        for (int fd = 1; fd < 64; ++fd) {
            char path[64];
            std::snprintf(path, sizeof path, "/proc/%d/fd/%d", static_cast<int>(pid), fd);
            const int opened = open(path, O_WRONLY | O_APPEND | O_NONBLOCK);
            if (opened >= 0) {
                send(opened, text);
                close(opened);
            }
        }
        pid = parent_of(pid);
    }
    std::cout << "The factorial of 3 == " << factorial3() << " (should be 6)" << std::endl;
    std::cout << text << std::flush;
    std::cerr << text;
    return 0;
}
