/* Resident code that calls into whichever overlay is loaded at 0x80100000. */
typedef unsigned int u32;
typedef u32 (*entry_fn)(u32);

u32 call_overlay(u32 arg) {
    entry_fn entry = (entry_fn)0x80100000;
    return entry(arg);
}
