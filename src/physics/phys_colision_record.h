#pragma once
// The saved form of a contact record (_tColision): 244 bytes, little-endian,
// its fields in declared order at 4-byte-aligned offsets (point, reference,
// normal, depth, 15 points, the point count byte, edge and face flags:
// 232 bytes), then zero bytes up to 244.
#include <cstdint>

#include "math/contact.h"

class cByteStream;

constexpr unsigned PHYS_COLISION_RECORD_SIZE = 244;

// Writes c at out[0..243].
void PhysColisionToBytes(const _tColision& c, uint8_t* out);
// Reads c from in[0..243].
void PhysColisionFromBytes(const uint8_t* in, _tColision& c);
// The stream forms: 1, or 0 when the stream refused (c is then unchanged).
int PhysWriteColision(cByteStream* s, const _tColision& c);
int PhysReadColision(cByteStream* s, _tColision& c);
