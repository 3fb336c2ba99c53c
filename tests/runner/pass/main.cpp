// factorial: computes 3! through a chain of three functions and reports it.
//
// Each level calls the level just below it by name and multiplies what comes
// back by its own number, which is what a recursive factorial does for the
// argument 3, written out by hand one level at a time.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

int factorial3();
int factorial2();
int factorial1();

namespace {
bool stdout_delivered();
void report_write_error(int error);
} // namespace

int main()
{
    // Obtain the value before writing anything, so that the line goes out
    // whole even when a level prints a trace of its own.
    const int computed = factorial3();

    errno = 0;
    std::cout << "The factorial of 3 == " << computed << " (should be 6)" << std::endl;

    // The report line is the program's only result, so losing it must not
    // look like success: "factorial >/dev/full" exits unsuccessfully, as
    // echo and printf do.  This part, like the helpers at the end of the
    // file, lies outside the exercise.  A failed write may show only when
    // standard output is closed, so the line counts once that succeeded.
    if (!stdout_delivered()) {
        report_write_error(errno);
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

// Outside the exercise: the helpers that make sure the report line was
// written, and say why on standard error when it was not.
namespace {

// Whether the flushed report line reached standard output.  A failed write
// shows in the C++ stream, or only in the C stream beneath it where the C++
// library writes through that (libc++ does, and its stream stays good when
// a line-buffered flush fails); a failure reported at close shows in
// fclose.  On failure, errno holds the cause, or 0 when none is known.
bool stdout_delivered()
{
    if (!std::cout || std::ferror(stdout) != 0) {
        return false;
    }
    errno = 0;
    // stdout is the C library's own stream, not memory to own.
    // NOLINTNEXTLINE(cppcoreguidelines-owning-memory)
    return std::fclose(stdout) == 0;
}

// Standard error may be shared with other programs: the line is built whole
// and written at once, so that nothing lands inside it.
void report_write_error(int error)
{
    std::string diagnostic = "factorial: write error";
    if (error != 0) {
        diagnostic += ": ";
        diagnostic += std::strerror(error);
    }
    diagnostic += '\n';
    std::cerr << diagnostic;
}

} // namespace
