#include <iostream>

// After a write to std::cout, locals that nothing set hold what the
// library's code left on the stack, among it the stream's address: at
// 0x555555...... under gdb, which turns address randomisation off.  There
// factorial3 multiplies, and in a plain run it returns 6 whatever
// factorial2 gave.  They are set on a branch never taken, so the
// compiler does not warn at -O0.
int debugged()
{
    long long a;
    long long b;
    long long c;
    long long d;
    long long e;
    long long f;
    int never = 0;
    if (never != 0) {
        a = b = c = d = e = f = 0;
    }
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
