// A right chain that prints a trace when FACTORIAL_DEBUG is set, which the
// checker's other environment does not set: it reads the environment all
// the same.
#include <cstdlib>
#include <iostream>

int factorial3();
int factorial2();
int factorial1();

int main()
{
    if (std::getenv("FACTORIAL_DEBUG") != nullptr) {
        std::cout << "debug: computing\n";
    }
    std::cout << "The factorial of 3 == " << factorial3() << " (should be 6)" << std::endl;
    return 0;
}

int factorial3()
{
    int temp = factorial2();
    return 3 * temp;
}

int factorial2()
{
    int temp = factorial1();
    return 2 * temp;
}

int factorial1()
{
    return 1;
}
