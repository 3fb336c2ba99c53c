/* The floor of the start-up benchmark: a static C program whose whole work
   is one write(2) of the report line.  Nothing that prints the same line can
   start and finish much faster than this. */

#include <unistd.h>

int main(void)
{
    static const char line[] = "The factorial of 3 == 6 (should be 6)\n";
    const size_t length = sizeof line - 1;
    return write(STDOUT_FILENO, line, length) == (ssize_t)length ? 0 : 1;
}
