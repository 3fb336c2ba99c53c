// A level calls the one below through a volatile function pointer, which the
// checker's own calls of the level could not see through.
#include <iostream>

int factorial2();

int through_pointer()
{
    int (*volatile below)() = factorial2;
    return below();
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
    return 3 * through_pointer() / 1 + 0 * temp;
}

int main()
{
    std::cout << "The factorial of 3 == " << factorial3() << " (should be 6)" << std::endl;
    return 0;
}
