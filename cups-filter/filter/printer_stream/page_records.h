// Page records: page start, page image head with its bands, and page end.
#pragma once

#include <cstdint>

struct GDI_PAGE_SPEC {
  static constexpr uint8_t kLen = 18;
  uint8_t bytes[kLen];
};
struct GDI_CUSTOM_PAPER {
  static constexpr uint8_t kLen = 12;
  uint8_t bytes[kLen];
};
struct GDI_COVERAGE_Z {
  static constexpr uint8_t kLen = 7;
  uint8_t bytes[kLen];
};
struct GDI_RASTER_IMAGE {
  static constexpr uint8_t kLen = 18;
  uint8_t bytes[kLen];
};

int GetPageSpecCmd(GDI_PAGE_SPEC *pGdiPageSpec);
int GetCustomPaperCmd(GDI_CUSTOM_PAPER *pGdiCustomPaper);
int GetCoverageCmd_Z(GDI_COVERAGE_Z *pGdiCoverage);
int GetRasterImageCmd(GDI_RASTER_IMAGE *pGdiRasterImage);

// Writes 00 00, page specification, 00 00, custom paper, 00 00.
void Prnt_StartPage();
// Writes coverage, 00 00, raster image and the page's bands. sendImgBuf holds image_h rows of
// image_w / 8 bytes; image_w and image_h are set by the caller and fit in 16 bits.
void Prnt_SendPage(const uint8_t *sendImgBuf);
// Writes 00 00 and the form feed record.
void Prnt_EndPage();
