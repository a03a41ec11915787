// Page records: page start, page image head with its bands, and page end.
#pragma once

#include <cstdint>

// The raster image record carries the page's width and height in 16 bits each.
constexpr uint32_t kMaxPageSide = 65535;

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
// image_w / 8 bytes. Preconditions, kept by the page intake: image_w is a multiple of 128 and neither
// image_w nor image_h exceeds kMaxPageSide. A larger page is not sent: an "ERROR: " line goes to standard
// error and nothing is written. When memory runs out the page image ends where it stands, with an
// "ERROR: " line; the caller still ends the page.
void Prnt_SendPage(const uint8_t *sendImgBuf);
// Writes 00 00 and the form feed record.
void Prnt_EndPage();
