// The iostream floor of the start-up benchmark: a program whose whole work
// is to write the report line through std::cout, built and linked as
// factorial is (bench/CMakeLists.txt copies its options).  What factorial
// costs above this is its own; what this costs above the one-write floor is
// the C++ library's start-up and the program's way of being linked.

#include <iostream>

int main()
{
    std::cout << FACTORIAL_REPORT_LINE << std::endl;
    return 0;
}
