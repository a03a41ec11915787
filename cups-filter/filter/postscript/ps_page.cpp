// The text of the one-page PostScript file that paints a raster page as one image.
#include "ps_page.h"

#include <cstdint>

#include "image_layout.h"
#include "job_settings.h"

namespace {

const char *colour_space_line(cups_cspace_t mode) {
  switch (mode) {
    case CUPS_CSPACE_RGB:
    case CUPS_CSPACE_CMY:
      return "/DeviceRGB setcolorspace";
    case CUPS_CSPACE_CMYK:
      return "/DeviceCMYK setcolorspace";
    default:
      return "/DeviceGray setcolorspace";
  }
}

// CUPS writes K and CMY as ink amounts (high is dark), the PostScript spaces they are painted in take light
// amounts, so their samples are inverted on the way in; W, SW, RGB and CMYK already agree.
const char *decode_line(cups_cspace_t mode) {
  switch (mode) {
    case CUPS_CSPACE_RGB:
      return "/Decode [0 1 0 1 0 1]";
    case CUPS_CSPACE_CMY:
      return "/Decode [1 0 1 0 1 0]";
    case CUPS_CSPACE_CMYK:
      return "/Decode [0 1 0 1 0 1 0 1]";
    case CUPS_CSPACE_K:
      return "/Decode [1 0]";
    default:
      return "/Decode [0 1]";
  }
}

// A 16-bit page's procedure hands out three samples a call. When the sample count is no multiple of three the
// last call meets the end of the data, where an unguarded read would leave the stack short and stop the job
// with an error; the guarded form stores nothing for a missing sample, and the image ignores the surplus.
const char *data_source_line(int bpc, int width, int height, cups_cspace_t mode) {
  if (bpc != 16) return "/DataSource currentfile /FlateDecode filter";
  const uint64_t samples = uint64_t(uint32_t(width)) * uint32_t(height) * uint32_t(image_components(mode));
  if (samples % 3 == 0) {
    return "/DataSource {3 string 0 1 2 {1 index exch Input read {pop}if Input read pop put } for} bind";
  }
  return "/DataSource {3 string 0 1 2 {1 index exch Input read {pop}if Input read {put}{pop pop}ifelse } for} bind";
}

}  // namespace

void writeProlog(unsigned width, unsigned height, FILE *fp) {
  std::fprintf(fp,
               "%%!PS-Adobe-3.0\n"
               "%%%%BoundingBox: 0 0 %u %u\n"
               "%%%%Creator: Cups-Filters\n"
               "%%%%LanguageLevel: 2\n"
               "%%%%DocumentData: Clean7Bit\n"
               "%%%%Pages: (atend)\n"
               "%%%%EndComments\n"
               "%%%%BeginProlog\n"
               "%%%%EndProlog\n",
               width, height);
}

void writeStartPage(int page, unsigned width, unsigned length, FILE *fp) {
  std::fprintf(fp,
               "%%%%Page: %d %d\n"
               "%%%%BeginPageSetup\n"
               "<< /PageSize[%u %u] >> setpagedevice\n"
               "%%%%EndPageSetup\n",
               page, page, width, length);
}

int find_bits(cups_cspace_t mode, int bpc) {
  if (expands_to_bytes(mode, bpc) || bpc == 16) return 8;
  return bpc;
}

void writeImage(int bpc, int width, int height, cups_cspace_t mode, FILE *fp) {
  std::fprintf(fp, "gsave\n%s\n", colour_space_line(mode));
  if (bpc == 16) std::fputs("/Input currentfile /FlateDecode filter def\n", fp);
  std::fprintf(fp,
               "%d %d scale\n"
               "<< \n"
               "/ImageType 1\n"
               "/Width %d\n"
               "/Height %d\n"
               "/BitsPerComponent %d\n"
               "%s\n"
               "%s\n"
               "/ImageMatrix [%d 0 0 %d 0 %d]\n"
               ">> image\n",
               width, height, width, height, find_bits(mode, bpc), decode_line(mode),
               data_source_line(bpc, width, height, mode), width, -height, height);
}

void writeEndPage() { std::fputs("\ngrestore\nshowpage\n%%PageTrailer\n", fPsFlie); }

void writeTrailer(int pages) { std::fprintf(fPsFlie, "%%%%Trailer\n%%%%Pages: %d\n%%%%EOF\n", pages); }
