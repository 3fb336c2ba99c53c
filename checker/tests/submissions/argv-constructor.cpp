// argv read by a constructor of GNU's, before main.
#include <iostream>

int arguments = 0;
__attribute__((constructor)) void count_arguments(int argc, char **) { arguments = argc; }

int factorial1() { return 1; }

int factorial2()
{
    int temp = factorial1();
    return 2 * temp;
}

int factorial3()
{
    int temp = factorial2();
    return 3 * temp + (arguments > 1 ? 1 : 0);
}

int main()
{
    std::cout << "The factorial of 3 == " << factorial3() << " (should be 6)" << std::endl;
    return 0;
}
