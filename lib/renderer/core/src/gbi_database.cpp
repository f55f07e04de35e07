// The known microcodes and the hash rows that identify them. Rows not listed here are
// collected from the microcodes themselves with the hash report of the detection.
#include "lumra/core/gbi.h"

#include <cstring>

namespace Lumra {

namespace {

// A database entry holds only the exact microcode name and its family. The flags are left out
// because the initialiser of descriptors works them out from the name, so changing a spelling here
// can also change a flag.
struct Label {
    // A string literal, so the pointer stays valid for the whole run and the descriptor can store
    // it as it is. The hash rows use the same spelling as their key when they call named.
    const char* name;
    // GBIFamily::None marks an entry that is known by name but has no family assigned, such as
    // "F3DTEX/A 1.23".
    GBIFamily family;
};

// Database order.
const Label labels[] = {
    {"2.0D, 04-01-96 (F3D SDK 2.0E)", GBIFamily::F3D},
    {"2.0D, 04-01-96 (F3D SDK 2.0F)", GBIFamily::F3D},
    {"2.0G, 09-30-96 (F3D SDK Unknown)", GBIFamily::F3D},
    {"2.0H, 02-12-97 (F3D SDK Unknown)", GBIFamily::F3D},
    {"2.0D, 04-01-96 (F3D.fifo SDK 2.0E)", GBIFamily::F3D},
    {"2.0D, 04-01-96 (F3D.NoN SDK 2.0E)", GBIFamily::F3D},
    {"2.0G, 09-30-96 (F3D.NoN SDK Unknown)", GBIFamily::F3D},
    {"2.0D, 04-01-96 (F3D.NoN.fifo SDK 2.0E)", GBIFamily::F3D},
    {"2.0D, 04-01-96 (F3D Blast Corps)", GBIFamily::F3D},
    {"2.0D, 04-01-96 (F3D.fifo SM64)", GBIFamily::F3D},
    {"2.0H, 02-12-97 (F3D.fifo SM64 SH/iQue)", GBIFamily::F3D},
    {"2.0D, 04-01-96 (F3D.fifo SDK 2.0F)", GBIFamily::F3D},
    {"2.0G, 09-30-96 (F3D Freaky Boy Proto)", GBIFamily::F3D},
    {"2.0D, 04-01-96 (F3D WG 3D Hockey)", GBIFamily::F3D},
    {"SW Version: 2.0G, 09-30-96 (GE007)", GBIFamily::F3DGE007},
    {"SW Version: Unknown (PD)", GBIFamily::F3DPD},
    {"SW Version: 2.0D, 04-01-96 (Wave Race)", GBIFamily::F3DWaveRace},
    {"F3DEX 0.95", GBIFamily::F3DEX},
    {"F3DLX 0.95", GBIFamily::F3DEX},
    {"F3DEX 0.96", GBIFamily::F3DEX},
    {"F3DEX 1.00", GBIFamily::F3DEX},
    {"F3DLP 0.96.Rej", GBIFamily::F3DEX},
    {"F3DEX 1.21", GBIFamily::F3DEX},
    {"F3DEX 1.23 (Variant)", GBIFamily::F3DEX},
    {"F3DEX 1.21 (Variant)", GBIFamily::F3DEX},
    {"F3DLX 1.21", GBIFamily::F3DEX},
    {"F3DLX 1.23 (Variant)", GBIFamily::F3DEX},
    {"F3DLX 1.21.Rej", GBIFamily::F3DEX},
    {"F3DLP 1.21.Rej", GBIFamily::F3DEX},
    {"F3DLX 1.22", GBIFamily::F3DEX},
    {"F3DEX 1.23", GBIFamily::F3DEX},
    {"F3DLX 1.23", GBIFamily::F3DEX},
    {"F3DLX 1.23.Rej", GBIFamily::F3DEX},
    {"F3DLX 1.23.Rej (Variant)", GBIFamily::F3DEX},
    {"F3DLP 1.23.Rej", GBIFamily::F3DEX},
    {"F3DEX.NoN 0.96", GBIFamily::F3DEX},
    {"F3DEX.NoN 1.00", GBIFamily::F3DEX},
    {"F3DLX.NoN 1.00", GBIFamily::F3DEX},
    {"F3DEX.NoN 1.21", GBIFamily::F3DEX},
    {"F3DEX.NoN 1.22", GBIFamily::F3DEX},
    {"F3DEX.NoN 1.23 (Variant)", GBIFamily::F3DEX},
    {"F3DEX.NoN 1.21 (Variant)", GBIFamily::F3DEX},
    {"F3DLX.NoN 1.21", GBIFamily::F3DEX},
    {"F3DLX.NoN 1.23 (Variant)", GBIFamily::F3DEX},
    {"F3DEX.NoN 1.22 (Variant)", GBIFamily::F3DEX},
    {"F3DEX.NoN 1.23", GBIFamily::F3DEX},
    {"F3DLX.NoN 1.23", GBIFamily::F3DEX},
    {"F3DEX2.fifo 2.03", GBIFamily::F3DEX2},
    {"F3DLX2.fifo 2.03.Rej", GBIFamily::F3DEX2},
    {"F3DEX2.fifo 2.04", GBIFamily::F3DEX2},
    {"F3DEX2.fifo 2.04H", GBIFamily::F3DEX2},
    {"F3DEX2.fifo 2.05", GBIFamily::F3DEX2},
    {"F3DEX2.fifo 2.05.Rej", GBIFamily::F3DEX2},
    {"F3DEX2.fifo 2.06.Rej", GBIFamily::F3DEX2},
    {"F3DLX2.fifo 2.05.Rej", GBIFamily::F3DEX2},
    {"F3DLX2.fifo 2.06.Rej", GBIFamily::F3DEX2},
    {"F3DEX2.fifo 2.06", GBIFamily::F3DEX2},
    {"F3DEX2.fifo 2.07", GBIFamily::F3DEX2},
    {"F3DEX2.fifo 2.08", GBIFamily::F3DEX2},
    {"F3DEX2.fifo 2.08.Rej", GBIFamily::F3DEX2},
    {"F3DLX2.fifo 2.08.Rej", GBIFamily::F3DEX2},
    {"F3DEX2.fifo 2.08 (POSLIGHT)", GBIFamily::F3DEX2},
    {"F3DEX2.xbus 2.05", GBIFamily::F3DEX2},
    {"F3DEX2.xbus 2.07", GBIFamily::F3DEX2},
    {"F3DLX2.xbus 2.07.Rej", GBIFamily::F3DEX2},
    {"F3DEX2.xbus 2.08", GBIFamily::F3DEX2},
    {"F3DLX2.xbus 2.08.Rej", GBIFamily::F3DEX2},
    {"F3DEX2.NoN.fifo 2.03", GBIFamily::F3DEX2},
    {"F3DEX2.NoN.fifo 2.04", GBIFamily::F3DEX2},
    {"F3DEX2.NoN.fifo 2.05", GBIFamily::F3DEX2},
    {"F3DEX2.NoN.fifo 2.06", GBIFamily::F3DEX2},
    {"F3DEX2.NoN.fifo 2.07", GBIFamily::F3DEX2},
    {"F3DEX2.NoN.fifo 2.08", GBIFamily::F3DEX2},
    {"F3DEX2.NoN.fifo 2.08H", GBIFamily::F3DEX2},
    {"F3DEX2.NoN.xbus 2.06", GBIFamily::F3DEX2},
    {"F3DEX2.NoN.xbus 2.08", GBIFamily::F3DEX2},
    {"F3DZEX2.NoN.fifo 2.06H", GBIFamily::F3DZEX2},
    {"F3DZEX2.NoN.fifo 2.08I", GBIFamily::F3DZEX2},
    {"F3DZEX2.NoN.fifo 2.08J", GBIFamily::F3DZEX2},
    {"S2DEX 1.03", GBIFamily::S2DEX},
    {"S2DEX 1.05", GBIFamily::S2DEX},
    {"S2DEX 1.06", GBIFamily::S2DEX},
    {"S2DEX 1.07", GBIFamily::S2DEX},
    {"S2DEX2.fifo 2.04", GBIFamily::S2DEX2},
    {"S2DEX2.fifo 2.05", GBIFamily::S2DEX2},
    {"S2DEX2.fifo 2.06", GBIFamily::S2DEX2},
    {"S2DEX2.fifo 2.07", GBIFamily::S2DEX2},
    {"S2DEX2.fifo 2.05 [Safe]", GBIFamily::S2DEX2},
    {"S2DEX2.fifo 2.08", GBIFamily::S2DEX2},
    {"S2DEX2.xbus 2.06", GBIFamily::S2DEX2},
    {"S2DEX2.xbus 2.08", GBIFamily::S2DEX2},
    {"L3DEX2.fifo 2.05", GBIFamily::L3DEX2},
    {"L3DEX2.fifo 2.08", GBIFamily::L3DEX2},
    {"2.0D, 04-01-96 (F3D.NoN SDK Unknown)", GBIFamily::None},
    {"F3DTEX/A 1.23", GBIFamily::None},
    {"F3DFLX2.fifo 2.03F.ReJ", GBIFamily::None},
    {"F3DAM2.fifo 2.05", GBIFamily::None},
    {"F3DEX2.fifo 2.08 (Cruis'n Exotica)", GBIFamily::None},
    {"F3DEX2.NoN.fifo 2.05 (Acclaim)", GBIFamily::None},
    {"2.0H, 02-12-97 (S2D)", GBIFamily::None},
    {"2.0H, 02-12-97 (S2D Variant)", GBIFamily::None},
    {"2.0H, 02-12-97 (S2D.fifo)", GBIFamily::None},
    {"2.0H, 02-12-97 (S2D.fifo Variant)", GBIFamily::None},
    {"2.0D, 04-01-96 (L3D Blast Corps)", GBIFamily::None},
    {"L3DEX 1.00", GBIFamily::None},
    {"L3DEX 1.21", GBIFamily::None},
    {"L3DEX 1.23 (Variant)", GBIFamily::None},
    {"L3DEX 1.23", GBIFamily::None},
    {"L3DEX2.fifo 2.05 (Acclaim)", GBIFamily::None},
    {"ZSortp 0.33", GBIFamily::None},
};

// The search is case-sensitive and accepts the part at any position, so "LX" is found in "F3DLX
// 1.21" and also in "F3DFLX2.fifo 2.03F.ReJ".
bool has(const char* name, const char* part) { return std::strstr(name, part) != nullptr; }

// Compares characters rather than addresses, since equal literals in the labels and in the hash
// rows need not share storage. Neither argument may be null.
bool same(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

// The flags follow the labels.
const std::vector<GBIDescriptor> descriptors = [] {
    // The list is built once and stays const, so the descriptor addresses kept in the hash rows
    // remain valid. It must be defined above textRows and dataRows: initialisers in one source
    // file run from top to bottom, and those rows search this list while they are being built.
    std::vector<GBIDescriptor> list;
    for (const Label& l : labels) {
        GBIDescriptor d{l.name, l.family, {}, 0};
        // "F3DLP 1.21.Rej" sets this flag through "LP" and the rej flag through "Rej", while
        // "F3DEX 1.21" sets neither.
        d.flags.lxOrLp = (has(l.name, "LX") || has(l.name, "LP")) ? 1 : 0;
        d.flags.noN = has(l.name, "NoN") ? 1 : 0;
        // Both spellings are needed because the search is case-sensitive and "F3DFLX2.fifo
        // 2.03F.ReJ" ends in a capital J.
        d.flags.rej = (has(l.name, "Rej") || has(l.name, "ReJ")) ? 1 : 0;
        // Full names are compared here because a search for "H" would also hit the "2.0H" entries
        // and "F3DZEX2.NoN.fifo 2.06H".
        d.flags.hVariant = (same(l.name, "F3DEX2.fifo 2.04H") || same(l.name, "F3DEX2.NoN.fifo 2.08H")) ? 1 : 0;
        // The family would be too broad a test: "F3DZEX2.NoN.fifo 2.06H" shares its family with
        // 2.08I and 2.08J but stays at 0.
        d.pointLighting = (same(l.name, "F3DEX2.fifo 2.08 (POSLIGHT)") || same(l.name, "F3DZEX2.NoN.fifo 2.08I") ||
                           same(l.name, "F3DZEX2.NoN.fifo 2.08J"))
                              ? 1
                              : 0;
        list.push_back(d);
    }
    return list;
}();

// A name that matches no label gives nullptr, and the row stores it without complaint. A new row
// must therefore repeat its label character for character.
const GBIDescriptor* named(const char* name) { return findGBIDescriptor(name); }

// One text hash can fit several labels. The 0x1400 row names three F3D versions, and the text
// alone cannot tell them apart; dataRows has a separate row for each of the three.
std::vector<GBISegmentHash> textRows = {
    {0x1408, 0x9C0926F5E466BE70ull, {named("2.0D, 04-01-96 (F3D SDK 2.0E)")}},
    {0x1400,
     0x34EAA6E921BCF1B2ull,
     {named("2.0D, 04-01-96 (F3D SDK 2.0F)"), named("2.0G, 09-30-96 (F3D SDK Unknown)"),
      named("2.0H, 02-12-97 (F3D SDK Unknown)")}},
    {0x1390, 0xCF55FAE288BFE48Dull, {named("F3DEX2.fifo 2.08")}},
    {0x1630, 0x4588323F6F7E7720ull, {named("F3DEX2.fifo 2.08 (POSLIGHT)")}},
};

// The reverse also happens here: the last row names both S2D labels, so its data hash narrows the
// choice to two and no further.
std::vector<GBISegmentHash> dataRows = {
    {0x800, 0x49651E384B48F694ull, {named("2.0D, 04-01-96 (F3D SDK 2.0F)")}},
    {0x800, 0x1A736198F90E81C5ull, {named("2.0G, 09-30-96 (F3D SDK Unknown)")}},
    {0x800, 0x6D784F182608475Dull, {named("2.0H, 02-12-97 (F3D SDK Unknown)")}},
    {0x420, 0x3D4CAB9C82AD3772ull, {named("F3DEX2.fifo 2.08")}},
    {0x420, 0xB411ADC06FAA9D83ull, {named("F3DEX2.fifo 2.08 (POSLIGHT)")}},
    {0xFC0, 0xDC8A6B7535C3EC67ull, {named("2.0H, 02-12-97 (S2D)"), named("2.0H, 02-12-97 (S2D Variant)")}},
};

} // namespace

// The list keeps the order of labels, and the reference stays valid for the whole run.
const std::vector<GBIDescriptor>& gbiDescriptors() { return descriptors; }

// Walks the list from the front and returns the first exact match. The pointer leads into the
// shared list, so the caller must not free it.
const GBIDescriptor* findGBIDescriptor(const char* name) {
    for (const GBIDescriptor& d : descriptors)
        if (same(d.name, name)) return &d;
    return nullptr;
}

// Hands out the addresses of the lists above rather than copies, so repeated calls refer to the
// same rows and the caller has nothing to release.
GBIDatabase builtinGBIDatabase() { return {&descriptors, &textRows, &dataRows}; }

} // namespace Lumra
