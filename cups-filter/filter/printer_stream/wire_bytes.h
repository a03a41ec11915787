// Little-endian field stores for command records, one explicit shift per byte.
#pragma once

#include <cstdint>

// Low byte first: 0x1234 stores 34 12.
inline void put_le16(uint8_t *dst, uint16_t value) {
  dst[0] = static_cast<uint8_t>(value & 0xFF);
  dst[1] = static_cast<uint8_t>(value >> 8);
}

// 0x12345678 stores 78 56 34 12.
inline void put_le32(uint8_t *dst, uint32_t value) {
  dst[0] = static_cast<uint8_t>(value & 0xFF);
  dst[1] = static_cast<uint8_t>((value >> 8) & 0xFF);
  dst[2] = static_cast<uint8_t>((value >> 16) & 0xFF);
  dst[3] = static_cast<uint8_t>(value >> 24);
}

// The bytes are promoted to int, where 0xFF << 8 fits, so no wider type is needed.
inline uint16_t get_le16(const uint8_t *src) {
  return static_cast<uint16_t>(src[0] | (src[1] << 8));
}

// Each byte is widened to 32 bits before shifting, so src[3] << 24 cannot overflow a signed int.
inline uint32_t get_le32(const uint8_t *src) {
  return static_cast<uint32_t>(src[0]) | (static_cast<uint32_t>(src[1]) << 8) |
         (static_cast<uint32_t>(src[2]) << 16) | (static_cast<uint32_t>(src[3]) << 24);
}
