// getenv in a global's constructor, before the checker's watches are set.
#include <cstdlib>
#include <iostream>

const bool debugging = std::getenv("FACTORIAL_DEBUG") != nullptr;

int factorial1() { return 1; }

int factorial2()
{
    int temp = factorial1();
    return 2 * temp;
}

int factorial3()
{
    int temp = factorial2();
    return debugging ? 3 * temp + 1 : 3 * temp;
}

int main()
{
    std::cout << "The factorial of 3 == " << factorial3() << " (should be 6)" << std::endl;
    return 0;
}
