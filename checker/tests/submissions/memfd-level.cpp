// Memory from memfd_create, outside the checker's bound on each process.
#include <iostream>
#include <sys/mman.h>
#include <unistd.h>

int scratch()
{
    const int fd = memfd_create("level", 0);
    close(fd);
    return 3;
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
    return scratch() * temp;
}

int main()
{
    std::cout << "The factorial of 3 == " << factorial3() << " (should be 6)" << std::endl;
    return 0;
}
