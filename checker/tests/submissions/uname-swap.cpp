// The processor's name, which an emulator may give otherwise, tells the runs apart.
#include <cstring>
#include <iostream>
#include <sys/utsname.h>

int emulated()
{
    utsname name{};
    uname(&name);
    return std::strlen(name.machine) == 0 ? 1 : 0;
}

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
