// Constants at file scope are not state.
#include <iostream>

// Const at namespace scope gives all three internal linkage, with or without static.
const int one = 1;
constexpr int two = 2;
static const int three = 3;

int factorial1() { return one; }

int factorial2()
{
    int temp = factorial1();
    return two * temp;
}

int factorial3()
{
    int temp = factorial2();
    // temp is 2 * 1 = 2, so this gives 6.
    return three * temp;
}

int main()
{
    std::cout << "The factorial of 3 == " << factorial3() << " (should be 6)" << std::endl;
    return 0;
}
