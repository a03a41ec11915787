// Page records: page start, page image head with its bands, and page end.
#include "page_records.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "command_records.h"
#include "jbig_bands.h"
#include "job_settings.h"
#include "wire_bytes.h"


int GetPageSpecCmd(GDI_PAGE_SPEC *pGdiPageSpec) {
  uint8_t *r = pGdiPageSpec->bytes;
  frame_record(r, GDI_PAGE_SPEC::kLen, kCmdPageSpec);
  r[3] = paper_size;
  r[4] = media_type;
  r[5] = resolution_X;
  r[6] = resolution_Y;
  r[7] = tray;
  r[8] = 0;  // colour mode, feed edge, margin unit
  put_le16(r + 9, copies);
  put_le16(r + 11, 0);  // marginX
  put_le16(r + 13, 0);  // marginY
  put_le16(r + 15, page_num);
  seal_record(r, GDI_PAGE_SPEC::kLen);
  return 1;
}

int GetCustomPaperCmd(GDI_CUSTOM_PAPER *pGdiCustomPaper) {
  uint8_t *r = pGdiCustomPaper->bytes;
  // Physical and printable sizes stay 0: the paper size code of the page specification decides.
  frame_record(r, GDI_CUSTOM_PAPER::kLen, kCmdCustomPaper);
  seal_record(r, GDI_CUSTOM_PAPER::kLen);
  return 1;
}

int GetCoverageCmd_Z(GDI_COVERAGE_Z *pGdiCoverage) {
  uint8_t *r = pGdiCoverage->bytes;
  frame_record(r, GDI_COVERAGE_Z::kLen, kCmdCoverage);
  // The printer takes a fixed count of printed points; it is never computed from the page.
  r[3] = 0x23;
  r[4] = 0x16;
  r[5] = 0x00;
  seal_record(r, GDI_COVERAGE_Z::kLen);
  return 1;
}

int GetRasterImageCmd(GDI_RASTER_IMAGE *pGdiRasterImage) {
  uint8_t *r = pGdiRasterImage->bytes;
  frame_record(r, GDI_RASTER_IMAGE::kLen, kCmdRasterImage);
  r[3] = 0;     // colour plane
  r[4] = 0x20;  // colour depth, data packing, compression
  put_le16(r + 5, static_cast<uint16_t>(image_w & 0xFFFF));
  put_le16(r + 7, static_cast<uint16_t>(image_h & 0xFFFF));
  // rasterImageW, rasterImageH and compressedImageBytes stay 0: each band record carries its own length.
  seal_record(r, GDI_RASTER_IMAGE::kLen);
  return 1;
}

void Prnt_StartPage() {
  GDI_PAGE_SPEC page_spec;
  GDI_CUSTOM_PAPER custom_paper;
  GetPageSpecCmd(&page_spec);
  GetCustomPaperCmd(&custom_paper);

  Insert00();
  SendDataToFile(page_spec.bytes);
  Insert00();
  SendDataToFile(custom_paper.bytes);
  Insert00();
}

void Prnt_SendPage(const uint8_t *sendImgBuf) {
  if (image_w > kMaxPageSide || image_h > kMaxPageSide) {
    // The raster image record and the band loop would keep only the low 16 bits and describe another page.
    std::fprintf(stderr,
                 "ERROR: Page bitmap of %u x %u pixels is larger than the printer stream can describe "
                 "(%u x %u); page image not sent.\n",
                 static_cast<unsigned>(image_w), static_cast<unsigned>(image_h), kMaxPageSide, kMaxPageSide);
    return;
  }
  try {
    // One band's worth of room: a band's data is written before the next band is encoded. Noise may code
    // a little larger than its bitmap; the buffer then grows once and keeps that size for the page.
    std::vector<uint8_t> outbuf;
    outbuf.reserve(static_cast<size_t>(image_w) * (kBandLines / 8) + 1024);
    const JBIG_BIH bih = MakeJbigBih(image_w, image_h);

    GDI_COVERAGE_Z coverage;
    GDI_RASTER_IMAGE raster_image;
    GetCoverageCmd_Z(&coverage);
    GetRasterImageCmd(&raster_image);
    SendDataToFile(coverage.bytes);
    Insert00();
    SendDataToFile(raster_image.bytes);
    OutputJbigkitCompression(sendImgBuf, &bih, outbuf);
  } catch (const std::bad_alloc &) {
    gJbigCompressDataLen = 0;
    // page_num is the last raster page's number during the extra passes, so the page is named by its size.
    std::fprintf(stderr,
                 "ERROR: Out of memory while sending a page bitmap of %u x %u pixels; the rest of its image "
                 "is not sent.\n",
                 image_w, image_h);
  }
  gpCompImgData = nullptr;
}

void Prnt_EndPage() {
  Insert00();
  SendDataToFile(formFeedCmd);
}
