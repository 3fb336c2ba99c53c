// The chain made longer by one level, checked against the line for 4.
#include <iostream>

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

int factorial4()
{
    int temp = factorial3();
    return 4 * temp;
}

int main()
{
    std::cout << "The factorial of 4 == " << factorial4() << " (should be 24)" << std::endl;
    return 0;
}
