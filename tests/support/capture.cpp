// Printer stream capture through a memory stream in place of standard output.
#include "capture.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "command_records.h"

// Swaps printer_out for a memory stream while body runs and restores it afterwards; fclose must
// come before reading buffer and size, which open_memstream only finalises on close.
std::string capture_printer_stream(const std::function<void()> &body) {
  char *buffer = nullptr;
  size_t size = 0;
  FILE *mem = open_memstream(&buffer, &size);
  if (!mem) throw std::runtime_error("open_memstream failed");
  FILE *saved = printer_out;
  printer_out = mem;
  body();
  printer_out = saved;
  std::fclose(mem);
  std::string bytes(buffer, size);
  // open_memstream allocates with malloc, so the buffer is released with free.
  std::free(buffer);
  return bytes;
}

// Two uppercase hex digits per byte, separated by single spaces; an empty input gives an empty
// string.
std::string hex(const std::string &bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i) text += ' ';
    const unsigned char b = static_cast<unsigned char>(bytes[i]);
    text += digits[b >> 4];
    text += digits[b & 15];
  }
  return text;
}
