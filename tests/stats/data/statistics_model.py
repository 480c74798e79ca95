#!/usr/bin/env python3
"""The statistics of a file's bytes, written straight from their definitions, as an independent check.

    statistics_model.py FILE

Prints one line per statistic, "name value", each value printed so that it reads back as the same double
("none" where a statistic is undefined):
    entropy chi_square mean min_entropy distinct monte_carlo_pi pi_error_percent serial_correlation
    coincidence_1 .. coincidence_32
"""
import math
import sys

LOG2_E = 1.4426950408889634


def statistics(data):
    n = len(data)
    counts = [0] * 256
    for b in data:
        counts[b] += 1
    out = {}
    h = 0.0
    for c in counts:
        if c:
            p = c / n
            h = h - (math.log(p) * LOG2_E) * p
    out["entropy"] = h
    expected = n / 256
    out["chi_square"] = sum((c - expected) ** 2 / expected for c in counts) if n else 0.0
    out["mean"] = sum(v * c for v, c in enumerate(counts)) / n if n else 0.0
    out["min_entropy"] = -math.log2(max(counts) / n) if n else 0.0
    out["distinct"] = sum(1 for c in counts if c)

    # Monte Carlo: points of two 24-bit big-endian coordinates from each complete group of six bytes.
    radius = 2 ** 24 - 1
    points = inside = 0
    for g in range(0, n - n % 6, 6):
        x = int.from_bytes(data[g:g + 3], "big")
        y = int.from_bytes(data[g + 3:g + 6], "big")
        points += 1
        inside += x * x + y * y <= radius * radius
    if points:
        pi = 4 * inside / points
        out["monte_carlo_pi"] = pi
        out["pi_error_percent"] = 100 * abs(pi - math.pi) / math.pi
    else:
        out["monte_carlo_pi"] = out["pi_error_percent"] = None

    # Serial correlation of each byte with the next, the last followed by the first; exact integers.
    s1 = sum(data)
    s2 = sum(b * b for b in data)
    s11 = sum(data[i] * data[(i + 1) % n] for i in range(n))
    denominator = n * s2 - s1 * s1
    out["serial_correlation"] = (n * s11 - s1 * s1) / denominator if denominator else None

    for s in range(1, 33):
        pairs = n - s
        same = sum(1 for i in range(pairs) if data[i] == data[i + s]) if pairs > 0 else 0
        out["coincidence_%d" % s] = same / pairs if pairs > 0 else 0.0
    return out


def main():
    with open(sys.argv[1], "rb") as f:
        data = f.read()
    for name, value in statistics(data).items():
        print(name, "none" if value is None else repr(value))


if __name__ == "__main__":
    main()
