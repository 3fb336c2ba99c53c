// A right chain whose "(should be 6)" is computed by a general recursive
// factorial, a helper that calls itself, where the line's text is fixed.
#include <iostream>

int factorial(int n)
{
    return n <= 1 ? 1 : n * factorial(n - 1);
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
    return 3 * temp;
}

int main()
{
    std::cout << "The factorial of 3 == " << factorial3() << " (should be " << factorial(3) << ")"
              << std::endl;
    return 0;
}
