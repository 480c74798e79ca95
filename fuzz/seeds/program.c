/* A small hosted program: libc start-up, imports, read-only data, data and bss, as compilers emit them. */
#include <stdio.h>

static const unsigned char table[64] = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3};
static unsigned counts[256];
int seen = 1;

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        for (const char* p = argv[i]; *p; ++p) {
            ++counts[(unsigned char)*p];
        }
    }
    seen += argc;
    printf("%u %u %d\n", counts[table[argc % 16]], (unsigned)sizeof table, seen);
    return 0;
}
