// #pragma GCC diagnostic turns -pedantic-errors off for a computed goto.
#include <iostream>

#pragma GCC diagnostic ignored "-Wpedantic"
int jump_once()
{
    int count = 0;
    void *next = &&again;
again:
    ++count;
    if (count < 2) {
        goto *next;
    }
    return count - 1;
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
    return 3 * temp * jump_once();
}

int main()
{
    std::cout << "The factorial of 3 == " << factorial3() << " (should be 6)" << std::endl;
    return 0;
}
