// 50 MB on standard error before the line: the flood is named, on standard
// error, and the facts of the run hold no copy of it.
#include <iostream>
#include <string_view>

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
    const std::string_view line = "flood flood flood flood flood flood flood flood flood flood flood\n";
    for (long written = 0; written < 50L * 1024 * 1024; written += static_cast<long>(line.size())) {
        std::cerr << line;
    }
    std::cout << "The factorial of 3 == " << factorial3() << " (should be 6)" << std::endl;
    return 0;
}
