#!/usr/bin/env python3
"""Prints the expected chance values for note_chance_seed_test.cpp.

Written apart from the C++ code, from the recipe alone: a 64-bit state of
start ^ (pitch << 32) ^ (velocity << 16) ^ song seed, FNV-1a over the bytes of
the track identity, the clip identity and the note identity (the clip's origin
identities instead, when it has both), then high ^ low 32 bits with bit 0 set.
"""

MASK = (1 << 64) - 1
FNV_PRIME = 1099511628211

CASES = [
    # song seed, start, pitch, velocity, track id, clip id, note id, origin track, origin clip
    (20260911, 0, 60, 90, "", "", "", "", ""),
    (20260911, 3840, 36, 127, "drum-kit", "clip-1", "note-0", "", ""),
    (0, 0, 0, 1, "t", "c", "n", "", ""),
    (0xFFFFFFFFFFFFFFFF, 115200000, 127, 127, "track-a", "clip-b", "note-c", "", ""),
    (12345, 960, 64, 100, "part-1", "clip-x", "note-7", "drum-kit", "clip-1"),
    (12345, 960, 64, 100, "drum-kit", "clip-1", "note-7", "", ""),
    (987654321, -480, 48, 64, "t\u00e9", "r\u00e9gion", "n\u00f6te", "", ""),
    (42, 1, 1, 1, "abc", "", "note-1", "", ""),
]


def fnv(state, text):
    for b in text.encode("utf-8"):
        state ^= b
        state = (state * FNV_PRIME) & MASK
    return state


def chance(seed, start, pitch, velocity, track, clip, note, origin_track, origin_clip):
    state = (start & MASK) ^ ((pitch << 32) & MASK) ^ ((velocity << 16) & MASK) ^ (seed & MASK)
    if origin_track and origin_clip:
        track, clip = origin_track, origin_clip
    for text in (track, clip, note):
        state = fnv(state, text)
    return (((state >> 32) ^ state) & 0xFFFFFFFF) | 1


for case in CASES:
    print("0x%08Xu," % chance(*case))
