/* A small program that the real-compiler tests build for PE and ELF: code, read-only data, initialised data
   and uninitialised data, so that every usual kind of section is there. */
#include <stdio.h>
#include <string.h>

const char greeting[] = "Entropy tells packed and encrypted code from plain code and data.";
int counters[64] = {1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144, 233, 377, 610, 987};
static unsigned char scratch[4096];

static unsigned Mix(unsigned x) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

int main(int argc, char** argv) {
    unsigned state = (unsigned)argc;
    for (size_t i = 0; i < sizeof scratch; ++i) {
        state = Mix(state + 1u);
        scratch[i] = (unsigned char)state;
    }
    counters[argc % 64] += scratch[argc % 4096];
    printf("%s %d %u\n", greeting, counters[1], (unsigned)strlen(argv[0]));
    return 0;
}
