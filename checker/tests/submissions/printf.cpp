#include <cstdio>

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

int main()
{
    std::printf("The factorial of 3 == %d (should be 6)\n", factorial3());
    return 0;
}
