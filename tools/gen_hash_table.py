#!/usr/bin/env python3
"""Generates the 256-entry text hash table (src/articles/hash_table.cpp).

The table is part of stored file formats (hash buckets do not leave the process, but the
scrambled-file reader keys on it), so it is generated once and committed; this script records
how. The first eight entries are fixed. The other 248 come from splitmix64 seeded with the bytes
"Harlowen": 138 distinct negative and 110 distinct non-negative 16-bit values (140 negative in
all), drawn in turn, then interleaved by a Fisher-Yates shuffle driven by the same generator.
"""

FIXED = [17544, 22330, 5864, 25623, 8978, -29045, -10411, 7996]
MASK = (1 << 64) - 1


def splitmix64(state):
    while True:
        state = (state + 0x9E3779B97F4A7C15) & MASK
        z = state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & MASK
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & MASK
        yield z ^ (z >> 31)


def main():
    rng = splitmix64(int.from_bytes(b"Harlowen", "big"))
    used = set(FIXED)
    neg, pos = [], []
    while len(neg) < 138 or len(pos) < 110:
        v = (next(rng) & 0xFFFF) - 32768
        if v in used:
            continue
        if v < 0 and len(neg) < 138:
            neg.append(v)
            used.add(v)
        elif v >= 0 and len(pos) < 110:
            pos.append(v)
            used.add(v)
    rest = neg + pos
    for i in range(len(rest) - 1, 0, -1):
        j = next(rng) % (i + 1)
        rest[i], rest[j] = rest[j], rest[i]
    table = FIXED + rest
    assert len(table) == 256 and len(set(table)) == 256
    assert sum(1 for v in table if v < 0) == 140
    rows = []
    for i in range(0, 256, 8):
        rows.append("    " + ", ".join("%d" % v for v in table[i:i + 8]) + ",")
    print("\n".join(rows))


if __name__ == "__main__":
    main()
