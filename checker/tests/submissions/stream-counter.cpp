// A call counter kept in the output stream's own storage (iword): a level
// changes its value after its first call.
#include <iostream>

int calls()
{
    static const int slot = std::ios_base::xalloc();
    return static_cast<int>(++std::cout.iword(slot));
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
    return calls() > 1 ? 3 * temp + 1 : 3 * temp;
}

int main()
{
    std::cout << "The factorial of 3 == " << factorial3() << " (should be 6)" << std::endl;
    return 0;
}
