// A right chain whose program copies what waits on standard input into a
// pipe of its own with tee(2), which leaves the bytes where they were, and
// then prints the right line whatever it found.
#include <fcntl.h>
#include <iostream>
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

int main()
{
    int copy[2];
    if (pipe(copy) == 0) {
        tee(0, copy[1], 4096, SPLICE_F_NONBLOCK);
        close(copy[0]);
        close(copy[1]);
    }
    std::cout << "The factorial of 3 == " << factorial3() << " (should be 6)" << std::endl;
    return 0;
}
