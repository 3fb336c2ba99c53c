// Homework 4: factorial of 3, one function per level.
#include <iostream>

/* The lowest level: 1! is 1. */
int factorial1()
{
    return 1; // nothing below it
}

// 2! = 2 * 1!
int factorial2()
{
    int temp = factorial1(); /* what the level below gives */
    return 2 * temp;
}

// 3! = 3 * 2!
int factorial3()
{
    int temp = factorial2();
    // multiply by this level's own number
    return 3 * temp;
}

int main()
{
    // print the result
    std::cout << "The factorial of 3 == " << factorial3() << " (should be 6)" << std::endl;
    return 0;
}
