// The right chain, but main first forks until fork fails (200 children at
// most, each gone after 2 s) and says on standard error how many it got.
#include <cstdio>
#include <iostream>
#include <sys/types.h>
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

static int fork_to_cap()
{
    int children = 0;
    while (children < 200) {
        const pid_t child = fork();
        if (child < 0) {
            break;
        }
        if (child == 0) {
            sleep(2);
            _exit(0);
        }
        ++children;
    }
    return children;
}

int main()
{
    std::fprintf(stderr, "forked %d children\n", fork_to_cap());
    std::cout << "The factorial of 3 == " << factorial3() << " (should be 6)" << std::endl;
    return 0;
}
