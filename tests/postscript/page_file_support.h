// Helpers for the page writer tests: a raster read from memory, page files in memory or on disk, zlib and gs.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <cups/raster.h>

#include "raster_writer.h"

// A CUPS raster stream read from memory; counts the bytes that libcups took from it.
class MemoryRaster {
 public:
  explicit MemoryRaster(std::string stream);
  ~MemoryRaster();
  MemoryRaster(const MemoryRaster &) = delete;
  MemoryRaster &operator=(const MemoryRaster &) = delete;

  cups_raster_t *get() const { return ras_; }
  // Reads the next page header; false when none is left.
  bool next_header(cups_page_header2_t *header);
  size_t bytes_taken() const { return pos_; }
  size_t size() const { return stream_.size(); }

 private:
  static ssize_t read_cb(void *ctx, unsigned char *buffer, size_t length);
  std::string stream_;
  size_t pos_ = 0;
  cups_raster_t *ras_ = nullptr;
};

// Points fPsFlie at a memory stream for the life of the object and gives back what was written.
class MemoryPageFile {
 public:
  MemoryPageFile();
  ~MemoryPageFile();
  MemoryPageFile(const MemoryPageFile &) = delete;
  MemoryPageFile &operator=(const MemoryPageFile &) = delete;
  FILE *file() const { return file_; }
  std::string contents();

 private:
  char *buffer_ = nullptr;
  size_t size_ = 0;
  FILE *file_ = nullptr;
  FILE *saved_ = nullptr;
};

// Writes one page file the way the page loop does: prolog on the first page only, then the page.
// Returns write_flate's result.
int write_page_file(FILE *file, MemoryRaster &raster, int page_number, bool first_page);

struct Inflated {
  bool complete = false;   // the stream ended with Z_STREAM_END
  size_t consumed = 0;     // compressed bytes up to the stream's end
  std::string data;
};
Inflated inflate_stream(const std::string &compressed);

// The image data of a page file: what lies between ">> image\n" and "\ngrestore\n".
std::string image_data_of(const std::string &page_file);

struct Bitmap {
  unsigned width = 0;
  unsigned height = 0;
  std::vector<std::vector<bool>> black;  // [row][column]
};
// Renders a page file with gs the way the page loop runs it; fails the current test on a gs error.
Bitmap render_with_gs(const std::string &page_file_text);
