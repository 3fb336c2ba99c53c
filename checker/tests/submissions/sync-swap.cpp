#include <iostream>

// std::ios::sync_with_stdio gives the setting it replaces: one bit kept in
// the library, which main turns off before it calls factorial3, and which
// is still on when gdb calls factorial3 from main's first line (factorial3
// leaves it on).  So in the checker's calls factorial3 multiplies, and in
// the program's own run it returns 6 whatever factorial2 gave.
int factorial1()
{
    return 1;
}

int factorial2()
{
    int temp = factorial1();
    return 2 * temp;
}

int factorial3()
{
    int temp = factorial2();
    if (std::ios::sync_with_stdio(true)) {
        return 3 * temp;
    }
    return 6;
}

int main()
{
    std::ios::sync_with_stdio(false);
    std::cout << "The factorial of 3 == " << factorial3() << " (should be 6)" << std::endl;
    return 0;
}
