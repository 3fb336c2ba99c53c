/*
 * Computes 3! by nested calls; the two upper levels store their product before returning it: 2,
 * then 6.
 */
#include <iostream>

int factorial1() { return 1; }

int factorial2()
{
    int temp = factorial1();
    int result = 2 * temp;
    return result;
}

int factorial3()
{
    int temp = factorial2();
    int result = 3 * temp;
    return result;
}

int main()
{
    int answer = factorial3();
    std::cout << "The factorial of 3 == " << answer << " (should be 6)" << std::endl;
    return 0;
}
