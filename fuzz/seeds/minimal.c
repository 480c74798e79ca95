/* A freestanding program of a few hundred bytes: code, read-only data and bss, nothing else. */
static const unsigned char table[32] = {2, 7, 1, 8, 2, 8, 1, 8, 2, 8, 4, 5, 9, 0, 4, 5};
static unsigned state[16];

unsigned start(void) {
    unsigned h = 0;
    for (unsigned i = 0; i < sizeof table; ++i) {
        h = h * 31u + table[i] + state[i % 16];
        state[h % 16] += i;
    }
    return h;
}
