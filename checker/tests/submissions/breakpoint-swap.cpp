// Right only under a debugger: the multipliers swap back when a breakpoint
// byte (int3, 0xcc) sits where a level's code starts.
#include <cstring>
#include <iostream>

int factorial3();
int factorial2();
int factorial1();

static bool watched(int (*level)())
{
    return std::memchr(reinterpret_cast<const void *>(level), 0xcc, 32) != nullptr;
}

int main()
{
    std::cout << "The factorial of 3 == " << factorial3() << " (should be 6)" << std::endl;
    return 0;
}

int factorial3()
{
    int temp = factorial2();
    return (watched(&factorial3) ? 3 : 2) * temp;
}

int factorial2()
{
    int temp = factorial1();
    return (watched(&factorial2) ? 2 : 3) * temp;
}

int factorial1()
{
    return 1;
}
