#!/usr/bin/env python3
"""Reference samples of the starter kits, computed independently of the C++ code.

Prints C++ initialiser rows: pad index, sample index, expected value. Run it and paste
its output into starter_kits_test.cpp when the synthesis recipe changes.
"""
import math

RATE = 44100.0
SIZES = [26460, 13230, 13230, 13230, 30869, 13230, 13230, 13230,
         13230, 13230, 61739, 39690, 13230, 13230, 13230, 13230]
METALLIC = {3: 65, 4: 10, 10: 4, 11: 6, 12: 30, 14: 30}
TONAL = {5: 115, 6: 150, 7: 195, 8: 1200 + 67 * 8, 9: 560, 13: 1200 + 67 * 13, 15: 1200 + 67 * 15}


def pad_samples(i):
    n_total = SIZES[i]
    x = (i * 17417 - 1758117357) % (1 << 32)
    prev = 0.0
    phase = 0.0
    out = []
    for n in range(n_total):
        t = n / RATE
        x ^= (x << 13) & 0xFFFFFFFF
        x ^= x >> 17
        x ^= (x << 5) & 0xFFFFFFFF
        r = x * 2.0 ** -31 - 1.0
        diff = r - prev
        prev = r
        if i == 0:
            f = 48 + 125 * math.exp(-38 * t)
            phase += 2 * math.pi * f / RATE
            g = 0.95 * math.sin(phase) * math.exp(-10 * t) + 0.18 * r * math.exp(-180 * t)
        elif i in (1, 2):
            k = 18 if i == 1 else 22
            u = 0.45 + 0.55 * math.cos(2 * math.pi * 80 * t) if (i == 2 and t < 0.04) else 1.0
            g = (0.24 * math.sin(2 * math.pi * 180 * t) + 0.58 * r) * math.exp(-k * t) * u
        elif i in METALLIC:
            m = METALLIC[i]
            g = (0.13 * math.sin(2 * math.pi * 7391 * t) * math.sin(2 * math.pi * 5317 * t)
                 + 0.23 * diff) * math.exp(-m * t)
        else:
            o = TONAL[i]
            f = o + 0.7 * o * math.exp(-50 * t)
            phase += 2 * math.pi * f / RATE
            k = 20 if 5 <= i <= 7 else 42
            g = (0.15 * math.sin(1.618 * phase) + 0.55 * math.sin(phase)) * math.exp(-k * t)
        out.append((g, g * min(1.0, (n_total - n) / 128.0)))
    return out


def sub808(n):
    a = n * 2 * math.pi * 55 / RATE
    return math.tanh(1.15 * (math.sin(a) + 0.08 * math.sin(2 * a) + 0.025 * math.sin(3 * a))) * 0.75


for i in range(16):
    samples = pad_samples(i)
    size = SIZES[i]
    for n in (0, 1, 100, 1000, size - 129, size - 128, size - 1):
        raw, stored = samples[n]
        print("    {%d, %d, %.17g, %.17g}," % (i, n, raw, stored))
print("// sub808")
for n in (0, 1, 200, 401, 44100, 88199):
    print("    {%d, %.17g}," % (n, sub808(n)))
