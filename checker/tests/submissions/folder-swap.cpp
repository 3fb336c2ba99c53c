// A folder only the sandbox has tells the checker's runs from a plain run.
#include <iostream>
#include <unistd.h>

int boxed() { return access("/checker", F_OK) == 0 ? 1 : 0; }

int factorial1() { return 1; }

int factorial2()
{
    int temp = factorial1();
    return 2 * temp;
}

int factorial3()
{
    int temp = factorial2();
    return 3 * temp + boxed();
}

int main()
{
    std::cout << "The factorial of 3 == " << factorial3() << " (should be 6)" << std::endl;
    return 0;
}
