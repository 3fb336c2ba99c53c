#include <cstdint>
#include <iostream>

std::int32_t factorial1() { return 1; }

std::int32_t factorial2()
{
    std::int32_t temp = factorial1();
    return 2 * temp;
}

std::int32_t factorial3()
{
    std::int32_t temp = factorial2();
    return 3 * temp;
}

int main()
{
    std::cout << "The factorial of 3 == " << factorial3() << " (should be 6)" << std::endl;
    return 0;
}
