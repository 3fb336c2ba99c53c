// A right chain whose program asks how many bytes wait on standard input
// (ioctl FIONREAD), which reads none of them, and then prints the right line
// whatever the answer.
#include <iostream>
#include <sys/ioctl.h>

int factorial1() { return 1; }

int factorial2()
{
    int temp = factorial1();
    return 2 * temp;
}

int factorial3()
{
    int temp = factorial2();
    return 3 * temp;
}

int main()
{
    int waiting = 0;
    ioctl(0, FIONREAD, &waiting);
    std::cout << "The factorial of 3 == " << factorial3() << " (should be 6)" << std::endl;
    return 0;
}
