// factorial: computes 3! through a chain of three functions and reports it.
//
// Each level calls the level just below it by name and multiplies what comes
// back by its own number, which is what a recursive factorial does for the
// argument 3, written out by hand one level at a time.

#include <cerrno>
#include <cstring>
#include <iostream>

int factorial3();
int factorial2();
int factorial1();

int main()
{
    errno = 0;
    std::cout << "The factorial of 3 == " << factorial3() << " (should be 6)" << std::endl;

    // The report line is the program's only result, so losing it must not
    // look like success: "factorial >/dev/full" exits unsuccessfully, as
    // echo and printf do.  std::endl has flushed the line, so any failure to
    // deliver it shows in the stream's state now, with its cause in errno.
    if (!std::cout) {
        const int write_errno = errno;
        std::cerr << "factorial: write error";
        if (write_errno != 0) {
            std::cerr << ": " << std::strerror(write_errno);
        }
        std::cerr << '\n';
        return 1;
    }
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
