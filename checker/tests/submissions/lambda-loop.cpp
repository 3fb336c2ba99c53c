// factorial3 loops inside a lambda of its own, and keeps a static counter in
// another.
#include <iostream>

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
    auto times = [](int value) {
        int product = 0;
        for (int i = 0; i < 3; ++i) {
            product += value;
        }
        return product;
    };
    auto count = []() {
        static int calls = 0;
        return ++calls;
    };
    count();
    int temp = factorial2();
    return times(temp);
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
