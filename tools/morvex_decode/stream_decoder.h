// Reads a whole printer stream back: checks every record, separator and band, and decodes the pages to bitmaps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// One page of the stream, in stream order.
struct DecodedPage {
  uint8_t paper_size = 0, media_type = 0, resolution_x = 0, resolution_y = 0, tray = 0;
  uint16_t copies = 0, page_num = 0;
  uint32_t width = 0, height = 0;  // from the raster image record (width a multiple of 128)
  std::vector<uint8_t> bitmap;     // height rows of width / 8 bytes, most significant bit leftmost, 1 = black
  size_t band_count = 0;
  size_t band_data_bytes = 0;      // JBIG data of all bands together
  size_t offset = 0;               // where the page start begins in the stream

  size_t bytes_per_row() const { return width / 8; }
  bool black(uint32_t x, uint32_t y) const;
};

struct DecodedJob {
  std::string job_time;  // text of the JOBTIME line
  uint8_t fine_mode = 0, job_spec_param = 0, density_level = 0;
  uint32_t job_id = 0;
  std::vector<DecodedPage> pages;
  std::optional<size_t> duplex_after;  // number of pages before the duplex record, if present
};

struct DecodeError {
  size_t offset;        // offset of the offending byte (the stream size when the stream ends early)
  std::string message;  // what was expected there
};

// What was read up to the first error, and that error; error is empty for a well-formed stream.
struct DecodeReport {
  DecodedJob job;
  std::vector<std::string> listing;  // one readable line per record or group of bands, in stream order
  std::optional<DecodeError> error;
};

// Every page's bitmap is kept until the walk ends, and a blank page of the largest size codes to a few
// kilobytes but decodes to over 500 MB: a small stream could otherwise ask for any amount of memory.
// A page whose bitmap would bring the stream's total past the limit is an error at its page start.
constexpr uint64_t kMaxDecodedBitmapBytes = uint64_t{2} << 30;

// Either the job or the first error found.
std::variant<DecodedJob, DecodeError> decode_stream(const uint8_t *data, size_t size,
                                                    uint64_t max_bitmap_bytes = kMaxDecodedBitmapBytes);
// The same walk, keeping what was read before the first error.
DecodeReport decode_stream_report(const uint8_t *data, size_t size,
                                  uint64_t max_bitmap_bytes = kMaxDecodedBitmapBytes);
