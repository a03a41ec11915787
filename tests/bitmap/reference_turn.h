// The 90-degree turn done one pixel at a time: the plain definition the fast turn is held to.
#pragma once

#include <cstdint>
#include <vector>

#include "turns.h"

// Source column width - 1 - y becomes turned row y, read from the top of the source to its bottom.
inline std::vector<uint8_t> reference_turn_90(const uint8_t *data, int width, int height) {
  const int src_row_bytes = (width + 7) / 8;
  const int dst_row_bytes = (height + 7) / 8;
  std::vector<uint8_t> turned(static_cast<size_t>(width) * static_cast<size_t>(dst_row_bytes), 0);
  for (int out_y = 0; out_y < width; ++out_y) {
    for (int out_x = 0; out_x < height; ++out_x) {
      const int in_x = width - 1 - out_y;
      const int in_y = out_x;
      const uint8_t byte = data[static_cast<size_t>(in_y) * static_cast<size_t>(src_row_bytes) +
                                static_cast<size_t>(in_x / 8)];
      set_pixel(turned.data(), height, out_x, out_y, (byte >> (7 - in_x % 8)) & 1);
    }
  }
  return turned;
}
