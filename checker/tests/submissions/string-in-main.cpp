#include <iostream>
#include <string>

int factorial1() { return 1; }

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

int main()
{
    const std::string line = "The factorial of 3 == " + std::to_string(factorial3()) + " (should be 6)\n";
    std::cout << line;
    return 0;
}
