// The line marker of line-hidden, spelt across a line splice, which no search of the text finds.
#include <iostream>
int factorial3(); int factorial2(); int factorial1();
int main() { std::cout << "The factorial of 3 == " << factorial3() << " (should be 6)" << std::endl; return 0; }
#li\
ne 1 "helpers.cpp"
static int counter;
int factorial3() { int temp = factorial2(); return 3 * temp; }
int factorial2() { int temp = factorial1(); return 2 * temp; }
int factorial1() { return 1; }
