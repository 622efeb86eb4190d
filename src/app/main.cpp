/*
 * Prints a notice to stderr and exits with failure status 1.
 */
#include <cstdio>

int main()
{
    std::fputs("Lumvale: the application window is not built yet; only the libraries and their tests are.\n", stderr);
    return 1;
}
