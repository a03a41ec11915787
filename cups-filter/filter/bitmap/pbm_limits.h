// Size limits of PBM images, shared by the PBM reader, the turns and the page intake.
#pragma once

#include <cstdint>

// An image is addressed with signed 32-bit byte counts, so its raster stays below 2^31 bytes.
constexpr int64_t kMaxRasterBytes = INT32_MAX;

// Bytes of one file row of a width-pixel image.
inline int64_t pbm_row_bytes(int width) { return (static_cast<int64_t>(width) + 7) / 8; }

// The raster size of a width x height image; -1 when a side is out of range (negative: wider than
// an int in the header) or the raster reaches 2^31 bytes.
inline int64_t pbm_raster_bytes(int width, int height) {
  if (width < 0 || height < 0) return -1;
  const int64_t bytes = pbm_row_bytes(width) * height;
  return bytes > kMaxRasterBytes ? -1 : bytes;
}
