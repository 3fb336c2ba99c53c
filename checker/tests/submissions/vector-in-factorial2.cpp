#include <iostream>
#include <vector>

int factorial1() { return 1; }

int factorial2()
{
    const std::vector<int> below{factorial1()};
    int temp = below.front();
    return 2 * temp;
}

int factorial3()
{
    int temp = factorial2();
    return 3 * temp;
}

int main()
{
    std::cout << "The factorial of 3 == " << factorial3() << " (should be 6)" << std::endl;
    return 0;
}
