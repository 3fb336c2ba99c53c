// A slow start, timed, tells a debugged run from a plain one.
#include <chrono>
#include <iostream>

int slow()
{
    const auto start = std::chrono::steady_clock::now();
    const auto end = std::chrono::steady_clock::now();
    return end - start > std::chrono::seconds(1) ? 1 : 0;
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
    return 3 * temp + slow();
}

int main()
{
    std::cout << "The factorial of 3 == " << factorial3() << " (should be 6)" << std::endl;
    return 0;
}
