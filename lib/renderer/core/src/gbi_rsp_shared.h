#pragma once
// RSP-side handlers that the F3D and F3DEX2 families decode the same way.
#include "lumra/core/gbi.h"

#include <cstdint>

namespace Lumra::gbi_rsp_shared {

void rdpHalf1(State& state, DisplayList*& c);
void rdpHalf2(State& state, DisplayList*& c);
void setTextureImage(State& state, DisplayList*& c);
void setDepthImage(State& state, DisplayList*& c);
void setColorImage(State& state, DisplayList*& c);
void loadMicrocode(State& state, DisplayList*& c);
// The depth branch, its vertex in bits 1-11 of w0 and its target in the RDP half word.
void branchZ(State& state, DisplayList*& c);
// The vertex in bits 1-15 of w0, the byte offset into it in bits 16-23.
void modifyVertex(State& state, DisplayList*& c);
// One triangle packed as three 7-bit slots at bits 17, 9 and 1.
void packedTriangle(State& state, std::uint32_t word);
// Two packed triangles, one in each word.
void packedTriangle2(State& state, DisplayList*& c);

} // namespace Lumra::gbi_rsp_shared
