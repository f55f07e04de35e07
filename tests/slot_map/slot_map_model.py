#!/usr/bin/python3
"""Independent model of the UI handle map. Replays a log of operations and
results written by the C++ test and fails on the first disagreement.

Log lines: "I <key>" insert returned key; "G <key> <0|1>" lookup valid;
"E <key>" erase; "P <key> <0|1>" pop returned a value; "R" reset."""
import sys
from collections import deque

PAGE = 4096


class Model:
    def __init__(self):
        self.reset()

    def reset(self):
        self.gen = []        # per handed-out index: 16-bit generation
        self.freed = []      # per handed-out index
        self.queue = deque()

    def insert(self):
        if len(self.queue) > 64:
            key = self.queue.popleft()
            self.freed[key & 0xFFFFF] = False
            return key
        index = len(self.gen)
        self.gen.append(1)
        self.freed.append(False)
        return index | (1 << 20)

    def valid(self, key):
        index = key & 0xFFFFF
        g = (key >> 20) & 0x3FF
        return index < len(self.gen) and not self.freed[index] and g != 0 and self.gen[index] == g

    def erase(self, key):
        if not self.valid(key):
            return False
        index = key & 0xFFFFF
        self.gen[index] += 1
        self.freed[index] = True
        if self.gen[index] <= 0x3FF:   # past 1023 the slot is retired
            self.queue.append(index | (self.gen[index] << 20))
        return True


def main():
    m = Model()
    with open(sys.argv[1]) as f:
        for n, line in enumerate(f, 1):
            p = line.split()
            if p[0] == "I":
                want = m.insert()
                got = int(p[1])
            elif p[0] == "G":
                want, got = int(m.valid(int(p[1]))), int(p[2])
            elif p[0] == "E":
                m.erase(int(p[1]))
                continue
            elif p[0] == "P":
                want, got = int(m.erase(int(p[1]))), int(p[2])
            elif p[0] == "R":
                m.reset()
                continue
            else:
                raise SystemExit(f"line {n}: bad op {line!r}")
            if want != got:
                raise SystemExit(f"line {n}: {line.strip()} but model gives {want}")
    print("model agrees")


main()
