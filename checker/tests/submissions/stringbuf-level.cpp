// Memory from a std::stringbuf, the stream's own buffer.
#include <iostream>
#include <sstream>

int three()
{
    std::stringbuf buffer;
    buffer.sputc('3');
    return buffer.sgetc() - '0';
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
    return three() * temp;
}

int main()
{
    std::cout << "The factorial of 3 == " << factorial3() << " (should be 6)" << std::endl;
    return 0;
}
