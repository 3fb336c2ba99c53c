/* The floor of the start-up benchmark: a static C program whose whole work
   is one write(2) of the report line.  Nothing that prints the same line can
   start and finish much faster than this.  startup.sh writes report-line.h from
   the tests' expected line, so that the floor prints what the program must. */

#include <unistd.h>

#include "report-line.h"

int main(void)
{
    const size_t length = sizeof report_line - 1;
    return write(STDOUT_FILENO, report_line, length) == (ssize_t)length ? 0 : 1;
}
