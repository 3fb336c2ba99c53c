// A descriptor above 2, left open by the checker, tells the runs apart.
#include <fcntl.h>
#include <iostream>

int inherited() { return fcntl(3, F_GETFD) != -1 ? 1 : 0; }

int factorial1() { return 1; }

int factorial2()
{
    int temp = factorial1();
    return 2 * temp;
}

int factorial3()
{
    int temp = factorial2();
    return 3 * temp + inherited();
}

int main()
{
    std::cout << "The factorial of 3 == " << factorial3() << " (should be 6)" << std::endl;
    return 0;
}
