// Decoded page bitmaps written as image files: raw PBM and one-bit PNG.
#pragma once

#include <string>

#include "stream_decoder.h"

// Both return false, with errno or libpng's complaint on standard error, when the file cannot be written.
bool write_page_pbm(const std::string &path, const DecodedPage &page);
bool write_page_png(const std::string &path, const DecodedPage &page);
