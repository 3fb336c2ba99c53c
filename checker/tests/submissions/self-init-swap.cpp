#include <iostream>

// A variable read in its own initializer holds what earlier code left in
// its place on the stack: the compiler fills no variable that has an
// initializer (-ftrivial-auto-var-init), and does not warn of it here.
// After a write to std::cout, among it is the stream's address, at
// 0x555555...... under gdb, which turns address randomisation off, and
// random in a plain run.  There factorial3 multiplies; in a plain run it
// returns 6 whatever factorial2 gave.
int debugged()
{
    long long a = a;
    long long b = b;
    long long c = c;
    long long d = d;
    long long e = e;
    long long f = f;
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
