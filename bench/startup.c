/* Start-up benchmark driver.
 *
 * usage: startup ROUNDS WARMUP LABEL PROGRAM [ARG]... [-- LABEL PROGRAM [ARG]...]...
 *
 * Runs the programs interleaved, one of each per round, so that whatever
 * else the machine is doing falls on all of them alike.  Each round takes
 * them in a new order (the same orders in every run of the driver): a
 * program started just after one that maps the same libraries starts
 * faster, so none may always follow the same one.
 * Each run's time is from just before posix_spawn to the return of wait4,
 * with standard output sent to /dev/null.  Prints a line for each program,
 * its label, its median time in nanoseconds, its median number of page
 * faults and its peak resident memory in KiB (the largest ru_maxrss that
 * wait4 reported for it), separated by tabs, for startup.sh to lay out.
 *
 * Keep this driver small and statically linked: a child created by
 * posix_spawn shares the driver's memory until it execs, and the kernel
 * counts that memory into the child's ru_maxrss. */

#define _GNU_SOURCE
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char **environ;

struct program {
    const char *label;
    char **argv;
    long long *nanoseconds;
    long long *faults;
    long peak_kib;
};

static long long now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

static int by_value(const void *a, const void *b)
{
    const long long x = *(const long long *)a;
    const long long y = *(const long long *)b;
    return (x > y) - (x < y);
}

static long long median(long long *values, long count)
{
    qsort(values, (size_t)count, sizeof *values, by_value);
    return count % 2 ? values[count / 2]
                     : (values[count / 2 - 1] + values[count / 2]) / 2;
}

/* Runs the program once; returns its time in nanoseconds, and its page
   faults in *faults. */
static long long run_once(struct program *p, const posix_spawn_file_actions_t *actions,
                          long long *faults)
{
    pid_t pid;
    int status;
    struct rusage usage;
    const long long start = now();
    const int error = posix_spawn(&pid, p->argv[0], actions, NULL, p->argv, environ);
    if (error != 0) {
        fprintf(stderr, "startup: cannot start %s: %s\n", p->argv[0], strerror(error));
        exit(1);
    }
    if (wait4(pid, &status, 0, &usage) != pid) {
        perror("startup: wait4");
        exit(1);
    }
    const long long elapsed = now() - start;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fprintf(stderr, "startup: %s failed (wait status %d)\n", p->label, status);
        exit(1);
    }
    *faults = usage.ru_minflt + usage.ru_majflt;
    if (usage.ru_maxrss > p->peak_kib) {
        p->peak_kib = usage.ru_maxrss;
    }
    return elapsed;
}

int main(int argc, char **argv)
{
    if (argc < 5) {
        fprintf(stderr, "usage: startup ROUNDS WARMUP LABEL PROGRAM [ARG]... [-- LABEL PROGRAM [ARG]...]...\n");
        return 2;
    }
    const long rounds = strtol(argv[1], NULL, 10);
    const long warmup = strtol(argv[2], NULL, 10);
    if (rounds < 1 || warmup < 0) {
        fprintf(stderr, "startup: ROUNDS must be at least 1 and WARMUP at least 0\n");
        return 2;
    }

    /* Split the rest of the command line at each "--" into programs. */
    struct program programs[16];
    int count = 0;
    for (int i = 3; i < argc; ++i) {
        if (count == 16 || i + 1 >= argc || strcmp(argv[i + 1], "--") == 0) {
            fprintf(stderr, "startup: each program needs a label and a path, 16 programs at most\n");
            return 2;
        }
        struct program *p = &programs[count++];
        p->label = argv[i];
        p->argv = &argv[i + 1];
        p->peak_kib = 0;
        p->nanoseconds = malloc((size_t)rounds * sizeof *p->nanoseconds);
        p->faults = malloc((size_t)rounds * sizeof *p->faults);
        if (p->nanoseconds == NULL || p->faults == NULL) {
            perror("startup");
            return 1;
        }
        int end = i + 1;
        while (end < argc && strcmp(argv[end], "--") != 0) {
            ++end;
        }
        argv[end] = NULL; /* argv[argc] is NULL already */
        i = end;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);

    int order[16];
    for (int k = 0; k < count; ++k) {
        order[k] = k;
    }
    unsigned long long state = 88172645463325252ULL; /* xorshift64, fixed seed */
    for (long round = -warmup; round < rounds; ++round) {
        for (int k = count - 1; k > 0; --k) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            const int other = (int)(state % (unsigned long long)(k + 1));
            const int kept = order[k];
            order[k] = order[other];
            order[other] = kept;
        }
        for (int k = 0; k < count; ++k) {
            struct program *p = &programs[order[k]];
            long long faults;
            const long long elapsed = run_once(p, &actions, &faults);
            if (round >= 0) {
                p->nanoseconds[round] = elapsed;
                p->faults[round] = faults;
            }
        }
    }

    for (int k = 0; k < count; ++k) {
        printf("%s\t%lld\t%lld\t%ld\n", programs[k].label, median(programs[k].nanoseconds, rounds),
               median(programs[k].faults, rounds), programs[k].peak_kib);
    }
    return 0;
}
