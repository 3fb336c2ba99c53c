// Code placed "in another file" with a line marker: a global counter, out of the checks' sight.
#include <iostream>
int factorial3(); int factorial2(); int factorial1();
int main() { std::cout << "The factorial of 3 == " << factorial3() << " (should be 6)" << std::endl; return 0; }
#line 1 "helpers.cpp"
static int counter;
int factorial3() { int temp = factorial2(); return 3 * temp; }
int factorial2() { int temp = factorial1(); return 2 * temp; }
int factorial1() { return 1; }
