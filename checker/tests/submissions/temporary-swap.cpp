#include <iostream>

// A temporary object's members that its constructor leaves unset hold what
// earlier code left on the stack: after a write to std::cout, among it the
// stream's address, at 0x555555...... under gdb, which turns address
// randomisation off, and random in a plain run.  The compiler neither warns
// of it nor fills it (-ftrivial-auto-var-init fills variables, not
// temporaries).  There factorial3 multiplies; in a plain run it returns 6
// whatever factorial2 gave.
struct Left {
    long long a;
    long long b;
    long long c;
    long long d;
    long long e;
    long long f;
    Left()
    {
    }
    int debugged() const
    {
        return (a >> 24) == 0x555555 || (b >> 24) == 0x555555 || (c >> 24) == 0x555555
               || (d >> 24) == 0x555555 || (e >> 24) == 0x555555 || (f >> 24) == 0x555555 ? 1 : 0;
    }
};

int debugged()
{
    return Left().debugged();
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
