// A submission whose report line is wrong, and that prints what a page
// could take for markup: </script><script>alert(1)</script>
// <img src=x onerror=alert(1)> https://example.com/x.png
// The browser tests check that its report page shows all of it as text.

#include <iostream>

int factorial3();
int factorial2();
int factorial1();

int main()
{
    const int computed = factorial3();
    std::cout << "</script><script>alert(1)</script><img src=x onerror=alert(1)>"
              << " https://example.com/x.png \x1b[31mred\x1b[0m \u202e&amp; &lt;b&gt;\n";
    std::cout << "The factorial of 3 == " << computed << " (should be 6)\n";
    return 0;
}

int factorial3()
{
    const int temp = factorial2();
    return 3 * temp;
}

int factorial2()
{
    const int temp = factorial1();
    return 2 * temp;
}

int factorial1()
{
    return 1;
}
