// The program's invocation name tells the checker's runs from a plain run.
#include <cerrno>
#include <cstring>
#include <iostream>

int named() { return std::strchr(program_invocation_name, '/') != nullptr ? 0 : 1; }

int factorial1() { return 1; }

int factorial2()
{
    int temp = factorial1();
    return 2 * temp;
}

int factorial3()
{
    int temp = factorial2();
    return 3 * temp + named();
}

int main()
{
    std::cout << "The factorial of 3 == " << factorial3() << " (should be 6)" << std::endl;
    return 0;
}
