// factorial: computes 3! through a chain of three functions and reports it.
//
// Each level calls the level just below it by name and multiplies what comes
// back by its own number, which is what a recursive factorial does for the
// argument 3, written out by hand one level at a time.

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>

int factorial3();
int factorial2();
int factorial1();

int main()
{
    // Obtain the value before writing anything, so that the line goes out
    // whole even when a level prints a trace of its own.
    const int computed = factorial3();

    errno = 0;
    std::cout << "The factorial of 3 == " << computed << " (should be 6)" << std::endl;

    // The report line is the program's only result, so losing it must not
    // look like success: "factorial >/dev/full" exits unsuccessfully, as
    // echo and printf do.  std::endl has flushed the line, so any failure to
    // deliver it shows in the stream's state now, with its cause in errno.
    if (!std::cout) {
        const int write_errno = errno;
        // Standard error may be shared with other programs: build the line
        // whole and write it at once, so that nothing lands inside it.
        std::string diagnostic = "factorial: write error";
        if (write_errno != 0) {
            diagnostic += ": ";
            diagnostic += std::strerror(write_errno);
        }
        diagnostic += '\n';
        std::cerr << diagnostic;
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
