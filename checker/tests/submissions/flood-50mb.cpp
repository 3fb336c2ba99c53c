#include <iostream>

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
    // 66 bytes a line, a string literal: the exercise's own part of C++.
    for (long written = 0; written < 50L * 1024 * 1024; written += 66) {
        std::cout << "flood flood flood flood flood flood flood flood flood flood flood\n";
    }
    std::cout << "The factorial of 3 == " << factorial3() << " (should be 6)" << std::endl;
    return 0;
}
