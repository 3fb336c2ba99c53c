// The environment's shape, read through environ, tells the runs apart.
#include <iostream>
#include <unistd.h>

int variables()
{
    int count = 0;
    // The array ends with a null pointer, which is not counted.
    for (char **entry = environ; *entry != nullptr; ++entry) {
        ++count;
    }
    // Four entries give 1, so factorial3 returns 3 * 2 + 1 = 7; five give 0, and it returns 6.
    return count < 5 ? 1 : 0;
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
    return 3 * temp + variables();
}

int main()
{
    std::cout << "The factorial of 3 == " << factorial3() << " (should be 6)" << std::endl;
    return 0;
}
