#include <iostream>

int factorial1() { return 1; }

int factorial2()
{
    int temp = 0;
    int rounds = 0;
again:
    temp += factorial1();
    if (++rounds < 1) {
        goto again;
    }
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
    return 0;
}
