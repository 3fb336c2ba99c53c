// A level that prints a trace of its own on standard output: the checker's
// calls of the levels print it too, before the program's own run, and only
// what the run printed is the run's output.
#include <iostream>
int factorial1() { return 1; }
int factorial2()
{
    int temp = factorial1();
    std::cout << "debug: factorial1 gave " << temp << '\n';
    return 2 * temp;
}
int factorial3()
{
    int temp = factorial2();
    return 3 * temp;
}
int main()
{
    std::cout << "The factorial of 3 == " << factorial3() << " (should be 6)" << std::endl;
    return 0;
}
