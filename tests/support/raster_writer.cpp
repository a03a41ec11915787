// CUPS raster streams written in memory through libcups's own writer.
#include "raster_writer.h"

#include <cstring>
#include <stdexcept>

namespace {

// libcups write callback: appends the whole buffer and reports every byte as written.
ssize_t append_to_string(void *ctx, unsigned char *buffer, size_t length) {
  static_cast<std::string *>(ctx)->append(reinterpret_cast<const char *>(buffer), length);
  return static_cast<ssize_t>(length);
}

// Number of colour channels; any space not listed, such as CUPS_CSPACE_K, counts as one.
unsigned colors_of(cups_cspace_t cs) {
  switch (cs) {
    case CUPS_CSPACE_RGB:
    case CUPS_CSPACE_CMY:
      return 3;
    case CUPS_CSPACE_CMYK:
    case CUPS_CSPACE_KCMY:
    case CUPS_CSPACE_RGBA:
      return 4;
    default:
      return 1;
  }
}

}  // namespace

cups_page_header2_t make_page_header(unsigned width, unsigned height, unsigned bits_per_color,
                                     cups_cspace_t color_space, unsigned copies) {
  cups_page_header2_t h;
  // Zeroing first leaves every field not set below at 0.
  std::memset(&h, 0, sizeof h);
  std::strcpy(h.MediaClass, "PwgRaster");
  h.HWResolution[0] = h.HWResolution[1] = 600;
  // PageSize is in points at 72 per inch: a 4736-pixel width gives 4736 * 72 / 600 = 568,
  // truncated.
  h.PageSize[0] = width * 72 / 600;
  h.PageSize[1] = height * 72 / 600;
  h.NumCopies = copies;
  h.cupsWidth = width;
  h.cupsHeight = height;
  h.cupsMediaType = 0;
  h.cupsBitsPerColor = bits_per_color;
  h.cupsColorSpace = color_space;
  h.cupsColorOrder = CUPS_ORDER_CHUNKED;
  const unsigned colors = colors_of(color_space);
  // 1-bit RGB is packed two pixels to a byte, four bits each, as CUPS does it.
  h.cupsBitsPerPixel = (bits_per_color == 1 && colors > 1) ? 4 : bits_per_color * colors;
  // Rounded up to whole bytes: 100 pixels of 1-bit K give 13 bytes, of 8-bit RGB 300 bytes.
  h.cupsBytesPerLine = (width * h.cupsBitsPerPixel + 7) / 8;
  h.cupsNumColors = colors;
  return h;
}

std::string write_raster(const std::vector<RasterPage> &pages) {
  std::string stream;
  cups_raster_t *ras = cupsRasterOpenIO(append_to_string, &stream, CUPS_RASTER_WRITE);
  if (!ras) throw std::runtime_error("cupsRasterOpenIO failed");
  for (const RasterPage &page : pages) {
    cups_page_header2_t header = page.header;
    if (!cupsRasterWriteHeader2(ras, &header)) throw std::runtime_error("cupsRasterWriteHeader2 failed");
    std::vector<uint8_t> data = page.data;
    // The pixel data is zero-filled or cut to exactly cupsHeight rows of cupsBytesPerLine, so
    // short data still makes a full page.
    data.resize(size_t{header.cupsBytesPerLine} * header.cupsHeight, 0);
    // A page with no bytes, such as a height of 0, writes only its header.
    if (!data.empty() && cupsRasterWritePixels(ras, data.data(), static_cast<unsigned>(data.size())) == 0) {
      throw std::runtime_error("cupsRasterWritePixels failed");
    }
  }
  cupsRasterClose(ras);
  return stream;
}
