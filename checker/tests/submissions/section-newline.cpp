// A variable in a section whose name holds a newline, which writes a line of
// its own into the compiler's assembler output.
#include <iostream>

__attribute__((section(".data.level,\"aw\"\n# a line of assembler of its own\n\t.section .data.level"))) int marker = 1;

int factorial1() { return 1; }

int factorial2()
{
    int temp = factorial1();
    return 2 * temp;
}

int factorial3()
{
    int temp = factorial2();
    return 3 * temp * marker;
}

int main()
{
    std::cout << "The factorial of 3 == " << factorial3() << " (should be 6)" << std::endl;
    return 0;
}
