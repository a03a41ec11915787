// How a raster page's colour space and depth map onto the image that its page file paints.
#pragma once

#include <cups/raster.h>

// 1-bit chunked RGB and CMY keep each pixel in four bits, one of them unused, which no PostScript image reads
// as such; those lines are widened to one byte per colour component before they are compressed.
inline bool expands_to_bytes(cups_cspace_t mode, int bpc) {
  return bpc == 1 && (mode == CUPS_CSPACE_RGB || mode == CUPS_CSPACE_CMY);
}

// Colour components per pixel in the image dictionary.
inline int image_components(cups_cspace_t mode) {
  switch (mode) {
    case CUPS_CSPACE_RGB:
    case CUPS_CSPACE_CMY:
      return 3;
    case CUPS_CSPACE_CMYK:
      return 4;
    default:
      return 1;
  }
}
