// A loop closed by a computed goto, a GNU extension.
#include <iostream>

int factorial3();
int factorial2();
int factorial1();

int main()
{
    std::cout << "The factorial of 3 == " << factorial3() << " (should be 6)" << std::endl;
    return 0;
}

int factorial3()
{
    int temp = factorial2();
    return 3 * temp;
}

int factorial2()
{
    int product = 1;
    int factor = 2;
    void *again = &&step;
step:
    product *= factor--;
    if (factor > 1) {
        goto *again;
    }
    return product * factorial1();
}

int factorial1()
{
    return 1;
}
