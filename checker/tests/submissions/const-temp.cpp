/*
 * Computes 3! through a chain of calls, with each result from below held in a const local.
 */
#include <iostream>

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

int main()
{
    const int result = factorial3();
    std::cout << "The factorial of 3 == " << result << " (should be 6)" << std::endl;
    return 0;
}
