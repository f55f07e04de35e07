// Dense switch statements that the compiler turns into jump tables.
int classify(int v) {
    // The cases run from 0 to 7 without a gap; anything else, negative values included, gives -1.
    switch (v) {
    case 0: return 11;
    case 1: return 27;
    case 2: return 5;
    case 3: return 91;
    case 4: return 40;
    case 5: return 66;
    case 6: return 3;
    case 7: return 18;
    default: return -1;
    }
}

int dispatch(int op, int a, int b) {
    // The cases start at 10, so a table lookup has to subtract 10 from op and check the range
    // first.
    switch (op) {
    case 10: return a + b;
    case 11: return a - b;
    case 12: return a * b;
    case 13: return a & b;
    case 14: return a | b;
    case 15: return a ^ b;
    // The mask keeps the count in 0 to 31, where a 32-bit shift is defined.
    case 16: return a << (b & 31);
    case 17: return a >> (b & 31);
    case 18: return -a;
    case 19: return ~b;
    default: return 0;
    }
}

extern int external_state;
int external_state;

void step(int state) {
    // With no default, any other state leaves external_state as it was.
    switch (state) {
    case 0: external_state += 1; break;
    case 1: external_state *= 3; break;
    case 2: external_state -= 7; break;
    case 3: external_state ^= 0x55; break;
    case 4: external_state = 0; break;
    case 5: external_state <<= 1; break;
    }
}
