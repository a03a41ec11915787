// Raw PBM ("P4") files: header reading, whole-file reading and writing, and the fatal report.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

// Writes the formatted message to standard error; ends the process with status fatal when it is not 0.
void error(int fatal, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
// Skips the rest of the line, its line feed included; a cut-off line is fatal.
void skip_to_nl(FILE *fp);
// The next decimal number, past blanks, other characters and "#" comments; 0 at end of file.
unsigned long getint(FILE *fp);
// Reads one image header; 1 when read, 0 when the stream ended before the first magic byte.
// A width or height above INT_MAX is stored as -1.
int pbm_header(FILE *ifp, int *p4eatenp, int *wp, int *hp);
// Reads the first image of a file into data (rows of (width + 7) / 8 bytes); 1 on success, 0 on failure.
// An image of width or height 0 is read as an empty block; one of 2^31 bytes or more is refused.
int read_pbm(const char *filename, std::vector<uint8_t> *data, int *width, int *height);
// Writes "P4\n%d %d\n" and height rows of row_size bytes; a file that cannot be opened is not written.
void write_pbm(const char *filename, const uint8_t *data, int width, int height, int row_size);
