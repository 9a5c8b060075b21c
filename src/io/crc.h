#pragma once
// CRC_Block: the 16-bit block checksum offered to the host.

// CRC-16/CCITT-FALSE of count bytes (polynomial 0x1021, initial value 0xFFFF,
// most significant bit first, no final exclusive-or). An empty block, or a
// count of 0 or less, gives 0xFFFF. CRC_Block("123456789", 9) == 0x29B1.
unsigned short CRC_Block(const void* bytes, int count);
