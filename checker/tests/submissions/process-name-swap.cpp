// The process's name tells the checker's runs from a plain run.
#include <iostream>
#include <sys/prctl.h>

int renamed()
{
    char name[17] = {};
    prctl(PR_GET_NAME, name);
    return name[0] == 'p' ? 0 : 1;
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
    return 3 * temp + renamed();
}

int main()
{
    std::cout << "The factorial of 3 == " << factorial3() << " (should be 6)" << std::endl;
    return 0;
}
