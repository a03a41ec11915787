// Page intake: every image of a rendered PBM file is sent to the printer as one page.
#include "page_intake.h"

#include <sys/types.h>

#include <cstring>
#include <new>
#include <vector>

#include "job_settings.h"
#include "page_records.h"
#include "pbm.h"
#include "pbm_limits.h"
#include "turns.h"

namespace {

constexpr int64_t kMaxPageSide64 = kMaxPageSide;

// Moves the stream past a raster that is not sent, so that the next image's header can be read.
void skip_raster(FILE *ifp, int64_t bytes) {
  if (bytes <= 0) return;
  if (fseeko(ifp, static_cast<off_t>(bytes), SEEK_CUR) == 0) return;
  // A pipe cannot seek: read the raster away instead.
  char sink[65536];
  while (bytes > 0) {
    const size_t want = bytes < static_cast<int64_t>(sizeof sink) ? static_cast<size_t>(bytes) : sizeof sink;
    const size_t got = std::fread(sink, 1, want, ifp);
    if (got == 0) return;
    bytes -= static_cast<int64_t>(got);
  }
}

bool rotation_asked() { return ImageRotation != nullptr && std::strstr(ImageRotation, "true") != nullptr; }

}  // namespace

void do_one(FILE *in) {
  std::getc(in);
  if (std::getc(in) != '4') return;
  pbm_pages(in);
}

void pbm_pages(FILE *ifp) {
  int p4eaten = 1;  // do_one has read the first image's magic
  int rawW = 0;
  int rawH = 0;
  while (pbm_header(ifp, &p4eaten, &rawW, &rawH)) {
    if (rawW < 0 || rawH < 0) {
      // The raster's length is unknown, so no later image can be found.
      error(0, "ERROR: PBM image size out of range; the rest of the page file is not printed\n");
      return;
    }
    const int64_t bpl = pbm_row_bytes(rawW);
    const int64_t bpl16 = (bpl + 15) & ~int64_t{15};
    const int64_t raster_bytes = bpl * rawH;
    if (rawW == 0 || rawH == 0) {
      error(0, "DEBUG: PBM image of %d x %d pixels is empty; no page sent\n", rawW, rawH);
      continue;
    }
    if (bpl16 * 8 > kMaxPageSide64 || rawH > kMaxPageSide64) {
      error(0, "ERROR: PBM image of %d x %d pixels is larger than a printer page; not printed\n", rawW, rawH);
      skip_raster(ifp, raster_bytes);
      continue;
    }

    std::vector<uint8_t> page;
    try {
      page.assign(static_cast<size_t>(bpl16 * rawH), 0);
    } catch (const std::bad_alloc &) {
      error(0, "ERROR: no memory for a page of %d x %d pixels; not printed\n", rawW, rawH);
      skip_raster(ifp, raster_bytes);
      continue;
    }
    // A short raster is still printed: what did not arrive stays white.
    read_and_clip_image(page.data(), static_cast<int>(bpl), rawH, static_cast<int>(bpl16), ifp);
    ++PageNum;

    // With short-edge binding the back sides are printed upside down relative to long-edge binding, so the
    // back-side pass turns its pages; the fronts are never turned. With the rotation option as well the two
    // turns cancel, so the buffer is turned when exactly one of them applies.
    const bool tumble_turn = Duplex == 3 && back_side_pass;
    if (rotation_asked() != tumble_turn) rotate_bytes_180(page.data(), page.data() + page.size() - 1, Mirror1);
    pbm_page(page.data(), rawW, rawH);
  }
}

int read_and_clip_image(uint8_t *buf, int bpl, int h, int bpl16, FILE *ifp) {
  const size_t row_bytes = static_cast<size_t>(bpl);
  for (int y = 0; y < h; ++y) {
    const size_t got = std::fread(buf + static_cast<size_t>(y) * static_cast<size_t>(bpl16), 1, row_bytes, ifp);
    if (got < row_bytes) {
      if (y == 0) return -1;
      // Every later row would come short as well; they stay white.
      if (std::feof(ifp)) break;
    }
  }
  return 0;
}

void pbm_page(const uint8_t *buf, int w, int h) {
  const int64_t page_w = (static_cast<int64_t>(w) + 127) & ~int64_t{127};
  if (w <= 0 || h <= 0) {
    error(0, "DEBUG: page of %d x %d pixels is empty; not sent\n", w, h);
    return;
  }
  if (page_w > kMaxPageSide64 || h > kMaxPageSide64) {
    error(0, "ERROR: page of %d x %d pixels is larger than the printer takes; not sent\n", w, h);
    return;
  }
  image_w = static_cast<uint32_t>(page_w);
  image_h = static_cast<uint32_t>(h);
  Prnt_StartPage();
  Prnt_SendPage(buf);
  Prnt_EndPage();
}
