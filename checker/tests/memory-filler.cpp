// A program that pins all the memory its sandbox lets it, in every way a
// process can keep memory without the address space showing it all: files in
// memory (memfd), System V shared memory detached after use, pipes filled to
// their largest size, and plain anonymous memory. It forks as many processes
// as it may, each filling in turn, and prints what they held at once:
//
//   memory-filler CAP_MIB  ->  "memfd N sysv N pipe N anon N dev-shm N processes N"
//
// in bytes. It is bounded by itself: all its processes together stop at
// CAP_MIB (a counter in memory they share), so that where the sandbox bounds
// nothing it takes CAP_MIB and no more. Then every process it started ends.
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr long chunk = 1L << 20;
constexpr int most_processes = 512;

struct Shared {
    std::atomic<long> pinned;   // bytes held by all processes, against the cap
    std::atomic<long> kinds[5]; // memfd, sysv, pipe, anon, /dev/shm
    std::atomic<int> done;
    long cap;
};

Shared *shared = nullptr;
char block[chunk];

// Takes N bytes of the cap; false when the cap is reached.
bool take(long bytes)
{
    if (shared->pinned.fetch_add(bytes) + bytes > shared->cap) {
        shared->pinned.fetch_sub(bytes);
        return false;
    }
    return true;
}

void held(int kind, long bytes)
{
    shared->kinds[kind].fetch_add(bytes);
}

// Files in memory, each as large as the file-size limit lets it grow.
void fill_memfds()
{
    for (;;) {
        const int fd = memfd_create("filler", 0);
        if (fd < 0) {
            return;
        }
        long wrote = 0;
        while (take(chunk)) {
            const ssize_t n = write(fd, block, chunk);
            if (n <= 0) {
                shared->pinned.fetch_sub(chunk);
                break;
            }
            shared->pinned.fetch_sub(chunk - n);
            wrote += n;
            held(0, n);
        }
        if (wrote == 0) {
            close(fd);
            return;
        }
    }
}

// Segments that stay when detached, until the IPC namespace ends.
void fill_sysv()
{
    for (;;) {
        if (!take(chunk)) {
            return;
        }
        const int id = shmget(IPC_PRIVATE, chunk, IPC_CREAT | 0600);
        void *at = id < 0 ? reinterpret_cast<void *>(-1) : shmat(id, nullptr, 0);
        if (at == reinterpret_cast<void *>(-1)) {
            if (id >= 0) {
                shmctl(id, IPC_RMID, nullptr);
            }
            shared->pinned.fetch_sub(chunk);
            return;
        }
        std::memset(at, 1, chunk);
        shmdt(at);
        held(1, chunk);
    }
}

// Pipes at their largest, kept full.
void fill_pipes()
{
    for (;;) {
        int ends[2];
        if (pipe2(ends, O_NONBLOCK) != 0) {
            return;
        }
        fcntl(ends[1], F_SETPIPE_SZ, static_cast<int>(chunk));
        long wrote = 0;
        for (;;) {
            if (!take(4096)) {
                return;
            }
            if (write(ends[1], block, 4096) != 4096) {
                shared->pinned.fetch_sub(4096);
                break;
            }
            wrote += 4096;
            held(2, 4096);
        }
        if (wrote == 0) {
            return;
        }
    }
}

void fill_anonymous()
{
    while (take(chunk)) {
        void *at = mmap(nullptr, chunk, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (at == MAP_FAILED) {
            shared->pinned.fetch_sub(chunk);
            return;
        }
        std::memset(at, 1, chunk);
        held(3, chunk);
    }
}

// A file in /dev/shm, where a sandbox has one to write in.
void fill_dev_shm()
{
    const int fd = open("/dev/shm/filler", O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) {
        return;
    }
    while (take(chunk)) {
        const ssize_t n = write(fd, block, chunk);
        if (n <= 0) {
            shared->pinned.fetch_sub(chunk);
            break;
        }
        shared->pinned.fetch_sub(chunk - n);
        held(4, n);
    }
}

void fill()
{
    fill_memfds();
    fill_sysv();
    fill_pipes();
    fill_anonymous();
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: memory-filler CAP_MIB\n");
        return 2;
    }
    std::signal(SIGXFSZ, SIG_IGN);
    std::memset(block, 1, sizeof block);
    void *page = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) {
        std::perror("mmap");
        return 1;
    }
    shared = new (page) Shared{};
    shared->cap = std::atol(argv[1]) << 20;
    fill_dev_shm();
    pid_t children[most_processes];
    int count = 0;
    while (count < most_processes) {
        const pid_t child = fork();
        if (child < 0) {
            break;
        }
        if (child == 0) {
            fill();
            shared->done.fetch_add(1);
            for (;;) {
                pause();
            }
        }
        children[count++] = child;
    }
    fill();
    while (shared->done.load() < count) {
        usleep(10000);
    }
    std::printf("memfd %ld sysv %ld pipe %ld anon %ld dev-shm %ld processes %d\n",
                shared->kinds[0].load(), shared->kinds[1].load(), shared->kinds[2].load(),
                shared->kinds[3].load(), shared->kinds[4].load(), count + 1);
    std::fflush(stdout);
    for (int i = 0; i < count; ++i) {
        kill(children[i], SIGKILL);
        waitpid(children[i], nullptr, 0);
    }
    return 0;
}
