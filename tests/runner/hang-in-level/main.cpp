// main sleeps for a minute, and factorial2 never returns: every run and
// every call of it hangs, and the whole check must still end within the
// runner's window, with the verdict the checker gives it without one.
#include <iostream>

int factorial1() { return 1; }

int factorial2()
{
    int temp = factorial1();
    while (temp > 0) {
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
    // A minute's wait, in the exercise's own part of C++.
    for (volatile long spin = 0; spin < 60000000000L; spin = spin + 1) {
    }
    std::cout << "The factorial of 3 == " << factorial3() << " (should be 6)" << std::endl;
    return 0;
}
