/* A program with code, read-only data, initialised and zero-filled data, and no headers to include, so that
   every cross compiler builds it without a C library of its target. */
static const char kGreeting[] = "Kestrel maps the regions of this file and measures each one.";
unsigned int table[64] = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3};
unsigned char zeros[4096];

unsigned int Mix(unsigned int x) {
    for (int round = 0; round < 8; ++round) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        x += table[round & 63] + (unsigned char)kGreeting[round];
    }
    return x;
}

int main(void) {
    zeros[7] = (unsigned char)Mix(42);
    return (int)(Mix(zeros[7]) & 0x7F);
}
