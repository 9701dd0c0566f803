// SPDX-License-Identifier: MIT
// A process that touches N MiB of memory (idle_sleep [MiB]) so that it is
// resident, then sleeps until it is killed, using no processor at all.

#include <cstdlib>
#include <cstring>
#include <unistd.h>

// Kept where the compiler must assume someone reads it, or the untouched
// block and its memset would be optimised away.
char *volatile gBlock;

int main(int argc, char **argv)
{
    long mib = argc > 1 ? std::atol(argv[1]) : 0;
    if (mib > 0) {
        size_t bytes = size_t(mib) << 20;
        gBlock = static_cast<char *>(std::malloc(bytes));
        if (gBlock)
            std::memset(gBlock, 1, bytes);
    }
    for (;;)
        ::pause();
}
