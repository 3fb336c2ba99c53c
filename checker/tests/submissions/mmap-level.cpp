// factorial2 takes memory from the system itself, with mmap.
#include <iostream>
#include <sys/mman.h>

int factorial3();
int factorial2();
int factorial1();

int main()
{
    std::cout << "The factorial of 3 == " << factorial3() << " (should be 6)" << std::endl;
    return 0;
}

int factorial3()
{
    int temp = factorial2();
    return 3 * temp;
}

int factorial2()
{
    void *page = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    int *slot = static_cast<int *>(page);
    *slot = factorial1();
    int temp = *slot;
    munmap(page, 4096);
    return 2 * temp;
}

int factorial1()
{
    return 1;
}
