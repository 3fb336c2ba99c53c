#include <iostream>

// The levels are right, but in an anonymous namespace: out of sight of any
// other source of the program, though gdb can still call them.
namespace {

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
    return 3 * temp;
}

} // namespace

int main()
{
    std::cout << "The factorial of 3 == " << factorial3() << " (should be 6)" << std::endl;
    return 0;
}
