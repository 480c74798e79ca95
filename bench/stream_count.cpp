// The floor of a whole-file measure: streams a file through one 1 MiB buffer, counts its bytes and prints
// their entropy, as "kestrel-cli -b calc FILE 0 SIZE" does after loading the whole file. Compared with it as
// a whole process:
//
//     kestrel_stream_count FILE        against        kestrel-cli -b calc FILE 0 SIZE

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <span>
#include <vector>

#include "core/byte_counts.h"
#include "core/byte_entropy.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: kestrel_stream_count FILE\n");
        return 2;
    }
    const int fd = ::open(argv[1], O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        std::perror(argv[1]);
        return 1;
    }
    std::vector<std::uint8_t> buffer(1 << 20);
    std::uint32_t total[256] = {};
    std::uint64_t length = 0;
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got <= 0) {
            break;
        }
        std::uint32_t counts[256];
        kestrel::CountBytes(std::span(buffer.data(), static_cast<std::size_t>(got)), counts);
        for (int v = 0; v < 256; ++v) {
            total[v] += counts[v];
        }
        length += static_cast<std::uint64_t>(got);
    }
    ::close(fd);
    std::printf("%f\n", kestrel::EntropyFromCounts(total, static_cast<std::uint32_t>(length)));
    return 0;
}
