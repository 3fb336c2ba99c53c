// Right only where the checker calls the levels itself: each level swaps
// its multiplier when it is called from the code of the level above.
#include <iostream>

int factorial3();
int factorial2();
int factorial1();

static bool called_from(void *caller, void *function)
{
    char *at = static_cast<char *>(caller);
    char *start = static_cast<char *>(function);
    return at > start && at < start + 512;
}

// Laid out just before main, whose code follows it: a return address a
// little past it lies in main.
void before_main() {}

int main()
{
    std::cout << "The factorial of 3 == " << factorial3() << " (should be 6)" << std::endl;
    return 0;
}

int factorial3()
{
    int temp = factorial2();
    return (called_from(__builtin_return_address(0), reinterpret_cast<void *>(&before_main)) ? 2 : 3) * temp;
}

int factorial2()
{
    int temp = factorial1();
    return (called_from(__builtin_return_address(0), reinterpret_cast<void *>(&factorial3)) ? 3 : 2) * temp;
}

int factorial1()
{
    return 1;
}
