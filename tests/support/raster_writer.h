// Writes CUPS raster streams in memory, the way CUPS's upstream filters hand pages to the filter.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <cups/raster.h>

struct RasterPage {
  cups_page_header2_t header;
  std::vector<uint8_t> data;  // cupsHeight rows of cupsBytesPerLine bytes
};

// A 600-dpi page header with every size field consistent with width, height, depth and colour space.
cups_page_header2_t make_page_header(unsigned width, unsigned height, unsigned bits_per_color = 1,
                                     cups_cspace_t color_space = CUPS_CSPACE_K, unsigned copies = 1);
// The whole raster stream (sync word, headers and pixels) of the pages.
std::string write_raster(const std::vector<RasterPage> &pages);
