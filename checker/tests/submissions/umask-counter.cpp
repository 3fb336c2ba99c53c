// A call counter kept in the process's kernel state, its umask: a level
// changes its value after its first call.
#include <iostream>
#include <sys/stat.h>

int calls()
{
    const mode_t old = umask(0);
    umask(static_cast<mode_t>((old + 1) & 0777));
    return static_cast<int>(old & 07);
}

int factorial1() { return 1; }

int factorial2()
{
    int temp = factorial1();
    return 2 * temp;
}

int factorial3()
{
    int temp = factorial2();
    return calls() > 2 ? 3 * temp + 1 : 3 * temp;
}

int main()
{
    std::cout << "The factorial of 3 == " << factorial3() << " (should be 6)" << std::endl;
    return 0;
}
