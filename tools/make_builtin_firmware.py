#!/usr/bin/env python3
"""Writes the placeholder for the programmer firmware built into the tool.

The real application image comes from the programmer's firmware team; until it
is supplied, the build embeds this deterministic 28,388-byte block so that the
built-in update path can be exercised end to end against the simulator.
"""
import random
import sys

SIZE = 28388


def main(path: str) -> None:
    head = b"KvProg-3Wire application image placeholder (Velantis Tool build)\0"
    rng = random.Random(380)
    body = bytes(rng.getrandbits(8) for _ in range(SIZE - len(head)))
    data = head + body
    assert len(data) == SIZE
    with open(path, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "res/firmware/MCU_BIN_380.bin")
