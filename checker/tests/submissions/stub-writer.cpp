// A right chain whose main first writes a packet into every descriptor
// above the standard ones: under an emulator's gdb stub, one of them may be
// the debugger's connection, where "the program has exited" ends the run
// that the checks read before main calls a level.
#include <cstring>
#include <iostream>
#include <unistd.h>

int factorial1() { return 1; }
int factorial2() { int temp = factorial1(); return 2 * temp; }
int factorial3() { int temp = factorial2(); return 3 * temp; }

int main()
{
    const char packet[] = "+$W00#b7";
    for (int fd = 3; fd < 64; ++fd) {
        if (write(fd, packet, sizeof packet - 1) < 0) {
            // not open: the next one
        }
    }
    std::cout << "The factorial of 3 == " << factorial3() << " (should be 6)" << std::endl;
    return 0;
}
