// The page's raster lines as one zlib stream inside the PostScript page file.
#pragma once

#include <cstdint>

#include <cups/raster.h>

// Reads the page's cupsHeight lines from ras and writes them compressed to fPsFlie.
// 0, the failing result of deflateInit, or -1 when the file refused data.
int write_flate(cups_raster_t *ras, cups_page_header2_t header);
// Expands width bytes of 1-bit chunked RGB into 6 * width bytes of 0x00 / 0xFF.
void convert_pixels(const uint8_t *pixdata, uint8_t *convertedpix, int width);
