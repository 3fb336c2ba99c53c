#include <iostream>

// factorial2 takes its value from a constant of its own instead of calling
// factorial1: the constant is no state, and the missing call is the fault.
int factorial1() { return 1; }
int factorial2() { static const int two = 2; int temp = two; return temp * 1; }
int factorial3() { const int temp = factorial2(); return 3 * temp; }

int main()
{
    std::cout << "The factorial of 3 == " << factorial3() << " (should be 6)" << std::endl;
    return 0;
}
