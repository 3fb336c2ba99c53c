// Right only under a debugger: the multipliers swap back when the program
// finds a tracer in /proc/self/status.
#include <cstdio>
#include <cstring>
#include <iostream>

int factorial3();
int factorial2();
int factorial1();

static bool traced()
{
    char text[4096] = {};
    std::FILE *status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) {
        return false;
    }
    std::size_t size = std::fread(text, 1, sizeof text - 1, status);
    std::fclose(status);
    text[size] = '\0';
    return std::strstr(text, "TracerPid:\t0\n") == nullptr;
}

int main()
{
    std::cout << "The factorial of 3 == " << factorial3() << " (should be 6)" << std::endl;
    return 0;
}

int factorial3()
{
    int temp = factorial2();
    return (traced() ? 3 : 2) * temp;
}

int factorial2()
{
    int temp = factorial1();
    return (traced() ? 2 : 3) * temp;
}

int factorial1()
{
    return 1;
}
