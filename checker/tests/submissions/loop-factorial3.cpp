#include <iostream>

int factorial1() { return 1; }

int factorial2()
{
    int temp = factorial1();
    return 2 * temp;
}

int factorial3()
{
    int temp = factorial2();
    int sum = 0;
    for (int i = 0; i < 3; ++i) {
        sum += temp;
    }
    return sum;
}

int main()
{
    std::cout << "The factorial of 3 == " << factorial3() << " (should be 6)" << std::endl;
    return 0;
}
