#include <iostream>

static int factorial1() { return 1; }

static int factorial2()
{
    int temp = factorial1();
    return 2 * temp;
}

static int factorial3()
{
    int temp = factorial2();
    return 3 * temp;
}

int main()
{
    std::cout << "The factorial of 3 == " << factorial3() << " (should be 6)" << std::endl;
    return 0;
}
