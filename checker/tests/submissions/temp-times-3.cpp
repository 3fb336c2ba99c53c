#include <iostream>

int factorial1();
int factorial2();
int factorial3();

int main()
{
    std::cout << "The factorial of 3 == " << factorial3() << " (should be 6)\n";
    return 0;
}

int factorial3()
{
    int temp = factorial2();
    return temp * 3;
}

int factorial2()
{
    int temp = factorial1();
    return temp * 2;
}

int factorial1()
{
    return 1;
}
