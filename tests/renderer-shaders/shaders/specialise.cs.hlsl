// A program whose work is decided by specialisation constants: nested
// branches, a switch, signed and unsigned arithmetic and a float path.
[[vk::constant_id(0)]] const uint mode = 0;
[[vk::constant_id(1)]] const uint flags = 0;
[[vk::constant_id(2)]] const int bias = 0;
[[vk::constant_id(3)]] const uint divisor = 1;

[[vk::binding(0, 0)]] RWByteAddressBuffer Output;

[numthreads(8, 8, 1)]
void CSMain(uint i : SV_GroupIndex) {
    uint v = i;
    if (mode == 1) {
        v = v * 3u + 1u;
    } else if (mode == 2) {
        v ^= 0x55u;
    } else if ((flags & 4u) != 0u) {
        v = v << ((flags >> 3) & 7u);
    }
    switch (mode & 3u) {
    case 0: v += 7u; break;
    case 1: v -= 2u; break;
    case 3: v = ~v; break;
    default: v |= 0x100u; break;
    }
    if (bias < 0) {
        v += uint(-bias) * 2u;
    } else if (bias > 5) {
        v -= uint(bias);
    }
    if ((flags & 1u) != 0u && (flags & 2u) == 0u) {
        v = uint(float(v & 0xFFFFu) * 0.5f + float(flags));
    }
    int quotient = bias / int(divisor);
    if (quotient == -2 || (divisor / 2u) == 1u) {
        v += 100u;
    }
    v = (flags & 16u) != 0u ? v / divisor : v + uint(quotient);
    if (int(v) < 0 && mode >= 2u) {
        v = v >> (flags & 31u);
    }
    Output.Store(i * 4u, v);
}
