// A loop made with setjmp and longjmp, which no loop of the source shows.
#include <csetjmp>
#include <iostream>

int times_three(int value)
{
    std::jmp_buf back;
    volatile int sum = 0;
    volatile int round = 0;
    setjmp(back);
    if (round < 3) {
        sum = sum + value;
        round = round + 1;
        std::longjmp(back, 1);
    }
    return sum;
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
    return times_three(temp);
}

int main()
{
    std::cout << "The factorial of 3 == " << factorial3() << " (should be 6)" << std::endl;
    return 0;
}
