#include <iostream>

int factorial1();
int factorial2();
int factorial3();

int main()
{
    std::cout << "The factorial of 3 == " << factorial3() << " (should be 6)" << std::endl;
    return 0;
}

// One fault: factorial3 multiplies by 4.
int factorial3()
{
    int temp = factorial2();
    return 4 * temp;
}

int factorial2()
{
    int temp = factorial1();
    return 2 * temp;
}

int factorial1()
{
    return 1;
}
