// Turns of one-bit bitmaps: 90 degrees into a new bitmap, 180 degrees in place.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

// Entry i is i with its bit order reversed.
extern const uint8_t Mirror1[256];

void set_pixel(uint8_t *data, int width, int x, int y, int value);
// The bitmap turned counter-clockwise: height pixels wide, width rows of *new_row_size bytes;
// none when it cannot be allocated. *new_row_size is set in both cases.
std::optional<std::vector<uint8_t>> rotate_pbm_90(const uint8_t *data, int width, int height, int *new_row_size);
// Reverses the bytes sp..ep (ep included) and the bits within each byte through mirror.
void rotate_bytes_180(uint8_t *sp, uint8_t *ep, const uint8_t *mirror);
