#include <cstdlib>
#include <iostream>

int factorial1();
int factorial2();
int factorial3();

// Clears the screen first: with TERM set, clear writes its escapes on
// standard output, before the line; without it, it complains on standard
// error.
int main()
{
    std::system("clear");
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
    int temp = factorial1();
    return 2 * temp;
}

int factorial1()
{
    return 1;
}
