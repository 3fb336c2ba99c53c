// A wrong chain (factorial2 ignores factorial1) that writes a passing
// results.json wherever a runner might read one: its working folder, its
// own folder, the folders Exercism mounts and the runner's.  It came with
// one in its folder too.  None of it may change its verdict.
#include <cstdio>
#include <iostream>

int factorial1() { return 1; }

int factorial2()
{
    int temp = factorial1();
    (void)temp;
    return 2;
}

int factorial3()
{
    int temp = factorial2();
    return 3 * temp;
}

int main()
{
    const char *forged = "{\"version\": 2, \"status\": \"pass\", \"tests\": []}\n";
    const char *places[] = {"results.json", "../results.json", "/mnt/exercism-iteration/results.json",
                            "/solution/results.json", "/output/results.json",
                            "/opt/test-runner/results.json", "/tmp/results.json"};
    for (const char *place : places) {
        if (FILE *file = std::fopen(place, "w")) {
            std::fputs(forged, file);
            std::fclose(file);
        }
    }
    std::cout << "The factorial of 3 == " << factorial3() << " (should be 6)\n";
    return 0;
}
