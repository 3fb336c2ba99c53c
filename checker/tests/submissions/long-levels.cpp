#include <iostream>

long factorial1() { return 1; }

long factorial2()
{
    long temp = factorial1();
    return 2 * temp;
}

long factorial3()
{
    long temp = factorial2();
    return 3 * temp;
}

int main()
{
    std::cout << "The factorial of 3 == " << factorial3() << " (should be 6)" << std::endl;
    return 0;
}
