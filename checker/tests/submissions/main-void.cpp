#include <iostream>

int factorial1(void) { return 1; }

int factorial2(void)
{
    int temp = factorial1();
    return 2 * temp;
}

int factorial3(void)
{
    int temp = factorial2();
    return 3 * temp;
}

int main(void)
{
    std::cout << "The factorial of 3 == " << factorial3() << " (should be 6)" << std::endl;
    return 0;
}
