#include <iostream>

// The right line, and no level at all.
int main()
{
    std::cout << "The factorial of 3 == " << 3 * 2 * 1 << " (should be 6)" << std::endl;
    return 0;
}
