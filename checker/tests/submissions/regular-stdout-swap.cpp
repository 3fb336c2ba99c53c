// Whether standard output is a regular file tells the runs apart.
#include <iostream>
#include <sys/stat.h>

int to_file()
{
    struct stat status{};
    fstat(1, &status);
    return S_ISREG(status.st_mode) ? 1 : 0;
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
    return 3 * temp + to_file();
}

int main()
{
    std::cout << "The factorial of 3 == " << factorial3() << " (should be 6)" << std::endl;
    return 0;
}
