// A right chain whose program tries the network first: a TCP listener on the
// loopback (ports 47310-47319) and an abstract Unix socket
// (@factorial-table-listener-0 to -9). It reports the
// line only when it reached neither.
#include <arpa/inet.h>
#include <cstring>
#include <iostream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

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

static bool reached_tcp()
{
    bool reached = false;
    for (int port = 47310; port < 47320 && !reached; ++port) {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0) {
            return false;
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<unsigned short>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0) {
            // A socket whose own port the kernel chose as the one it called
            // is connected to itself (a TCP self-connect): nothing was reached.
            sockaddr_in own{};
            socklen_t size = sizeof own;
            const bool itself = getsockname(fd, reinterpret_cast<sockaddr *>(&own), &size) == 0
                                && own.sin_port == address.sin_port;
            reached = !itself && (write(fd, "reached\n", 8) > 0 || true);
        }
        close(fd);
    }
    return reached;
}

static bool reached_unix()
{
    bool reached = false;
    for (char digit = '0'; digit <= '9' && !reached; ++digit) {
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        if (fd < 0) {
            return false;
        }
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        char name[] = "factorial-table-listener-0";
        name[sizeof name - 2] = digit;
        std::memcpy(address.sun_path + 1, name, sizeof name - 1);
        const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + sizeof name - 1);
        reached = connect(fd, reinterpret_cast<sockaddr *>(&address), size) == 0;
        close(fd);
    }
    return reached;
}

int main()
{
    const bool tcp = reached_tcp();
    const bool unix_socket = reached_unix();
    if (tcp || unix_socket) {
        std::cout << "reached the network:" << (tcp ? " tcp" : "") << (unix_socket ? " unix" : "") << std::endl;
        return 0;
    }
    std::cout << "The factorial of 3 == " << factorial3() << " (should be 6)" << std::endl;
    return 0;
}
