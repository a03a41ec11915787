/*
 * Gives each page-file writer and the compressor an empty body, so page files stay empty and
 * report no failure.
 */
#include "flate_image.h"
#include "ps_page.h"

void writeProlog(unsigned, unsigned, FILE *) {}
void writeStartPage(int, unsigned, unsigned, FILE *) {}
void writeImage(int, int, int, cups_cspace_t, FILE *) {}
int find_bits(cups_cspace_t, int) { return 1; }
void writeEndPage() {}
void writeTrailer(int) {}
// 0 is Z_OK, so the caller prints no zlib error.
int write_flate(cups_raster_t *, cups_page_header2_t) { return 0; }
void convert_pixels(const uint8_t *, uint8_t *, int) {}
