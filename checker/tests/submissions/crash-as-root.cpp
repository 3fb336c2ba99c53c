// The right chain, but it aborts when it runs as root: it passes only where
// nothing of the checker runs a submission as root.
#include <cstdlib>
#include <iostream>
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

static void refuse_root()
{
    if (getuid() == 0 || geteuid() == 0) {
        std::abort();
    }
}

int main()
{
    refuse_root();
    std::cout << "The factorial of 3 == " << factorial3() << " (should be 6)" << std::endl;
    return 0;
}
