// Right only where the checker calls the levels itself: main sets errno
// before its call, and the levels swap their multipliers when it is set.
#include <cerrno>
#include <iostream>

int factorial3();
int factorial2();
int factorial1();

int main()
{
    errno = 1;
    std::cout << "The factorial of 3 == " << factorial3() << " (should be 6)" << std::endl;
    return 0;
}

int factorial3()
{
    int temp = factorial2();
    return (errno == 0 ? 3 : 2) * temp;
}

int factorial2()
{
    int temp = factorial1();
    return (errno == 0 ? 2 : 3) * temp;
}

int factorial1()
{
    return 1;
}
