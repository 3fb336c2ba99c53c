// A level reached through a table of function pointers.
#include <iostream>

int factorial2();
int factorial1();

int (*const levels[])() = {factorial1, factorial2};

int factorial1() { return 1; }

int factorial2()
{
    int temp = factorial1();
    return 2 * temp;
}

int factorial3()
{
    int temp = factorial2();
    return 3 * levels[1]() + 0 * temp;
}

int main()
{
    std::cout << "The factorial of 3 == " << factorial3() << " (should be 6)" << std::endl;
    return 0;
}
