// Test pages and whole jobs written through the printer stream layer, captured in memory.
#include "stream_fixtures.h"

#include <unistd.h>

#include <cstdio>
#include <random>
#include <stdexcept>

#include "capture.h"
#include "command_records.h"
#include "job_settings.h"
#include "page_records.h"

namespace {

// Glyph-like marks: short strokes on a baseline grid, much like a page of small print.
void draw_text(TestPage &page, uint32_t variant) {
  // Rows are one bit per pixel, most significant bit leftmost, padded_width / 8 bytes apart.
  const size_t stride = page.padded_width / 8;
  // A fixed seed plus the variant makes every run draw the same page while different variants draw
  // different ones.
  std::mt19937 gen(1234 + variant);
  const uint32_t line_pitch = 50, glyph_w = 24, glyph_h = 30;
  // Text lines start at row 20 and repeat every 50 rows only while a whole 30-row glyph cell fits,
  // so a page under 51 rows gets no marks.
  for (uint32_t top = 20; top + glyph_h < page.height; top += line_pitch) {
    for (uint32_t left = 30; left + glyph_w < page.width; left += glyph_w + 6) {
      // About one cell in seven is left empty.
      if (gen() % 7 == 0) continue;  // word gaps
      const uint32_t strokes = 2 + gen() % 3;
      for (uint32_t s = 0; s < strokes; ++s) {
        const bool vertical = gen() % 2;
        // The stroke starts 0 to 25 pixels into the cell and runs to the cell's bottom or right
        // edge, so len is 5 to 30 pixels.
        const uint32_t x0 = left + gen() % (glyph_w - 4), y0 = top + gen() % (glyph_h - 4);
        const uint32_t len = vertical ? glyph_h - (y0 - top) : glyph_w - (x0 - left);
        for (uint32_t i = 0; i < len; ++i) {
          // Each stroke is three pixels thick, spread across its direction.
          for (uint32_t t = 0; t < 3; ++t) {
            const uint32_t x = vertical ? x0 + t : x0 + i, y = vertical ? y0 + i : y0 + t;
            // Pixels past width or height are dropped, so text never touches the padding bits.
            if (x < page.width && y < page.height) page.bitmap[y * stride + x / 8] |= uint8_t(0x80 >> (x % 8));
          }
        }
      }
    }
  }
}

// Zeroes every bit from width up to padded_width in each row; the noise and black fills set whole
// bytes, padding included, so this restores the rule that padding is white. For width 333 bits 333
// to 383 of each row are cleared.
void clear_padding(TestPage &page) {
  const size_t stride = page.padded_width / 8;
  for (uint32_t y = 0; y < page.height; ++y) {
    uint8_t *row = page.bitmap.data() + y * stride;
    for (uint32_t x = page.width; x < page.padded_width; ++x) row[x / 8] &= uint8_t(~(0x80 >> (x % 8)));
  }
}

}  // namespace

TestPage make_page(uint32_t width, uint32_t height, Content content, uint32_t variant) {
  TestPage page;
  page.width = width;
  // Rounds up to the next multiple of 128: 77 becomes 128, 1000 becomes 1024, 128 stays 128.
  page.padded_width = (width + 127) / 128 * 128;
  page.height = height;
  // The row size is widened to size_t before multiplying by height, so the product is computed in
  // size_t.
  page.bitmap.assign(static_cast<size_t>(page.padded_width / 8) * height, 0);
  switch (content) {
    case Content::kText:
      draw_text(page, variant);
      break;
    case Content::kNoise: {
      std::mt19937 gen(99 + variant);
      for (uint8_t &b : page.bitmap) b = static_cast<uint8_t>(gen());
      break;
    }
    case Content::kWhite:
      break;
    case Content::kBlack:
      for (uint8_t &b : page.bitmap) b = 0xFF;
      break;
  }
  clear_padding(page);
  return page;
}

// The globals must be set before Prnt_StartPage; image_w gets the padded width, matching the
// bitmap's row stride.
void send_page(const TestPage &page) {
  image_w = page.padded_width;
  image_h = page.height;
  copies = page.copies;
  page_num = page.page_num;
  Prnt_StartPage();
  Prnt_SendPage(page.bitmap.data());
  Prnt_EndPage();
}

// duplex_before equal to a page index sends the duplex record before that page, equal to the page
// count sends it after the last page, and any larger value sends none.
std::string make_job(const std::vector<TestPage> &pages, std::optional<size_t> duplex_before) {
  return capture_printer_stream([&] {
    Prnt_StartPJLHeader();
    Prnt_StartDoc();
    for (size_t i = 0; i < pages.size(); ++i) {
      if (duplex_before && *duplex_before == i) SendDataToFile(duplexCmd);
      send_page(pages[i]);
    }
    if (duplex_before && *duplex_before == pages.size()) SendDataToFile(duplexCmd);
    Prnt_EndDoc();
    Prnt_StartPJLTail();
  });
}

std::string capture_stderr(const std::function<void()> &body) {
  // Flushing first keeps output already buffered from before the call out of the capture.
  std::fflush(stderr);
  FILE *sink = std::tmpfile();
  if (!sink) throw std::runtime_error("tmpfile failed");
  // The original descriptor 2 is kept in saved so it can be restored after body.
  const int saved = dup(2);
  dup2(fileno(sink), 2);
  body();
  // Flushed while fd 2 still points at the temporary file, so everything body buffered lands in
  // the capture.
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  std::string text;
  std::rewind(sink);
  char chunk[4096];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, sink)) > 0) text.append(chunk, got);
  std::fclose(sink);
  return text;
}

size_t first_band_offset(const std::string &job) {
  const std::string last_header_line = "@PJL ENTER LANGUAGE=PL\r\n";
  // The first band offset is the end of the PJL header plus fixed record sizes, 27 + 36 + 7 + 2 +
  // 18 = 90 bytes.
  const size_t header_end = job.find(last_header_line) + last_header_line.size();
  // Document start (27), page start (2 + 18 + 2 + 12 + 2), coverage (7), 00 00, raster image (18).
  return header_end + 27 + 36 + 7 + 2 + 18;
}

// Sums the first len - 1 bytes modulo 256 and stores the negation in the last byte, so all len
// bytes sum to zero; a sum of 0xA9 stores 0x57.
void reseal(std::string &stream, size_t offset, size_t len) {
  uint8_t sum = 0;
  for (size_t i = 0; i + 1 < len; ++i) sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(stream[offset + i]));
  stream[offset + len - 1] = static_cast<char>(static_cast<uint8_t>(-sum));
}
