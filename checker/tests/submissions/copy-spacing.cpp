// copy-right.cpp, with other spacing and comments: the same tokens.
#include <iostream>
#include <ostream>
int factorial1(); int factorial2(); int factorial3();
int main() {
    /* the line */ std::cout<<"The factorial of 3 == "<<factorial3()<<" (should be 6)"<<std::endl;
    return 0;
}
int factorial3() { int temp = factorial2(); return 3*temp; }
int factorial2() { int temp = factorial1(); return 2*temp; }
int factorial1() { return 1; }
