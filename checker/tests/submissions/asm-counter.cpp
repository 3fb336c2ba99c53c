// A counter that no debug information describes, kept in asm.
#include <iostream>

int factorial3();
int factorial2();
int factorial1();

asm(".data\n.globl calls\ncalls: .long 0\n.text\n");
extern "C" int calls;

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
    int temp = factorial1();
    return 2 * temp;
}

int factorial1()
{
    return 1 + calls++ * 0;
}
