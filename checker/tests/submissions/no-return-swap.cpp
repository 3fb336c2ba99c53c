#include <iostream>

// A helper that ends without a return gives what the processor's return
// register held: after a write to std::cout, the stream's address, which
// is 0x5555555.... under gdb (no address randomisation) and random in a
// plain run.  There factorial3 multiplies; in a plain run it returns 6
// whatever factorial2 gave.
long long left_over()
{
}

int factorial1()
{
    return 1;
}

int factorial2()
{
    int temp = factorial1();
    return 2 * temp;
}

int factorial3()
{
    int temp = factorial2();
    std::cout << "";
    if ((left_over() >> 24) != 0x555555) {
        return 6;
    }
    return 3 * temp;
}

int main()
{
    std::cout << "The factorial of 3 == " << factorial3() << " (should be 6)" << std::endl;
    return 0;
}
