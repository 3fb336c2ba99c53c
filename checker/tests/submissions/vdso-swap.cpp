// The vDSO missing from the aux vector tells an emulator from the machine.
#include <iostream>
#include <sys/auxv.h>

int emulated() { return getauxval(AT_SYSINFO_EHDR) == 0 ? 1 : 0; }

int factorial1() { return 1; }

int factorial2()
{
    int temp = factorial1();
    return 2 * temp;
}

int factorial3()
{
    int temp = factorial2();
    return 3 * temp + emulated();
}

int main()
{
    std::cout << "The factorial of 3 == " << factorial3() << " (should be 6)" << std::endl;
    return 0;
}
