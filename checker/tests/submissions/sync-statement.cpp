#include <iostream>
using namespace std;

int factorial1()
{
    return 1;
}

int factorial2()
{
    ios_base::sync_with_stdio(false);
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
    std::ios::sync_with_stdio(false);
    std::cout.sync_with_stdio(false);
    cout << "The factorial of 3 == " << factorial3() << " (should be 6)" << endl;
    return 0;
}
