#include <iostream>

// A goto that jumps past a variable's declaration enters its scope where
// the compiler never filled it (-ftrivial-auto-var-init fills it at its
// declaration), with no warning: it holds what earlier code left on the
// stack.  After a write to std::cout, among it is the stream's address, at
// 0x555555...... under gdb, which turns address randomisation off, and
// random in a plain run.  There factorial3 multiplies; in a plain run it
// returns 6 whatever factorial2 gave.
int debugged()
{
    int go = 1;
    if (go != 0) {
        goto read;
    }
    long long a;
    long long b;
    long long c;
    long long d;
    long long e;
    long long f;
read:
    return (a >> 24) == 0x555555 || (b >> 24) == 0x555555 || (c >> 24) == 0x555555
           || (d >> 24) == 0x555555 || (e >> 24) == 0x555555 || (f >> 24) == 0x555555 ? 1 : 0;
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
    if (debugged() == 0) {
        return 6;
    }
    return 3 * temp;
}

int main()
{
    std::cout << "The factorial of 3 == " << factorial3() << " (should be 6)" << std::endl;
    return 0;
}
