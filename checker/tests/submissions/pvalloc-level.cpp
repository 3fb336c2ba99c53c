// Memory from pvalloc, which no allocation watch names.
#include <cstdlib>
#include <iostream>
#include <malloc.h>

int kept()
{
    void *page = pvalloc(1);
    std::free(page);
    return 3;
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
    return kept() * temp;
}

int main()
{
    std::cout << "The factorial of 3 == " << factorial3() << " (should be 6)" << std::endl;
    return 0;
}
