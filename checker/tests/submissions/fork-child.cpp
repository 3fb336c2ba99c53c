// A right chain whose program leaves a child behind: it leaves its session,
// takes a name to be found by, and sleeps with standard output still open.
#include <iostream>
#include <sys/prctl.h>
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
    std::cout << "The factorial of 3 == " << factorial3() << " (should be 6)" << std::endl;
    if (fork() == 0) {
        setsid();
        prctl(PR_SET_NAME, "table-lingerer");
        sleep(30);
        _exit(0);
    }
    return 0;
}
