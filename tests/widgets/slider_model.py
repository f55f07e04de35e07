#!/usr/bin/env python3
"""A model of the slider, written from its description: the value from the
pointer, snapping to multiples of the step counted from 0 (halves away from
zero), the keyboard step, the handle position and the three value texts, with
Python's % formatting standing for printf.

Reads a JSON list of scenarios from the file named on the command line and
prints, for each, the state after every operation:
  scenario = {"type": 0|1|2, "precision": p, "min": a, "max": b, "step": s,
              "ops": [["set", v] | ["press", x, left, width] | ["step", +1|-1]]}
  result   = [{"value": v, "text": t, "left": percent, "notified": [values]}]
"""
import json
import math
import struct
import sys
from decimal import Decimal, ROUND_HALF_UP

INT32_MIN, INT32_MAX = -2**31, 2**31 - 1


def to_float32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


def saturate_int32(x):
    if math.isnan(x):
        return 0
    if x <= INT32_MIN:
        return INT32_MIN
    if x >= INT32_MAX:
        return INT32_MAX
    return int(x)  # truncates toward zero


def round_half_away(q):
    # Decimal(q) is the double's exact value; ROUND_HALF_UP rounds halves away from zero.
    return int(Decimal(q).to_integral_value(rounding=ROUND_HALF_UP))


def text_of(kind, value, precision):
    if kind == 0:
        # printf's precision: negative means the default 6.
        shown = "%.*f" % (precision if precision >= 0 else 6, value)
    elif kind == 1:
        shown = "%d%%" % saturate_int32(value)
    else:
        shown = "%d" % saturate_int32(value)
    return shown[:31]


class Slider:
    def __init__(self, kind, precision, lo, hi, step):
        self.kind, self.precision = kind, precision
        # A new slider shows 50 (range 0..100, step 0) in its format.
        self.value = 50.0
        self.text = text_of(kind, 50.0, precision)
        self.left = to_float32(50.0)
        self.lo, self.hi, self.step_value = float(lo), float(hi), float(step)
        self.notified = []

    def set(self, v, notify):
        if math.isnan(v):
            return
        if self.step_value != 0:
            q = v / self.step_value
            if math.isnan(q):
                return
            n = INT32_MAX if q >= INT32_MAX else INT32_MIN if q <= INT32_MIN else round_half_away(q)
            n = max(INT32_MIN, min(INT32_MAX, n))
            v = n * self.step_value
            if math.isnan(v):
                return
        if v == self.value:
            return
        self.value = v
        width = self.hi - self.lo
        if width == 0:
            fraction = 0.0
        else:
            fraction = (v - self.lo) / width
            if math.isnan(fraction):
                fraction = 0.0
        fraction = min(max(fraction, 0.0), 1.0)
        self.left = to_float32(fraction * 100.0)
        self.text = text_of(self.kind, v, self.precision)
        if notify:
            self.notified.append(v)

    def press(self, x, left, width):
        if not width > 0:
            return
        fraction = min(max((x - left) / width, 0.0), 1.0)
        self.set(self.lo + fraction * (self.hi - self.lo), True)

    def key_step(self, direction):
        candidate = self.value + direction * self.step_value
        if math.isnan(candidate):
            return
        candidate = min(candidate, self.hi)
        candidate = max(candidate, self.lo)
        if candidate != self.value:
            self.set(candidate, True)


def run(scenario):
    s = Slider(scenario["type"], scenario["precision"], scenario["min"], scenario["max"], scenario["step"])
    out = []
    for op in scenario["ops"]:
        s.notified = []
        if op[0] == "set":
            s.set(float(op[1]), False)
        elif op[0] == "press":
            s.press(float(op[1]), float(op[2]), float(op[3]))
        elif op[0] == "step":
            s.key_step(int(op[1]))
        out.append({"value": s.value, "text": s.text, "left": s.left, "notified": list(s.notified)})
    return out


def main():
    with open(sys.argv[1]) as f:
        scenarios = json.load(f)
    json.dump([run(s) for s in scenarios], sys.stdout)


if __name__ == "__main__":
    main()
