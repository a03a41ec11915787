// The one-page PostScript file that paints a raster page as one image.
#pragma once

#include <cstdio>

#include <cups/raster.h>

void writeProlog(unsigned width, unsigned height, FILE *fp);
void writeStartPage(int page, unsigned width, unsigned length, FILE *fp);
void writeImage(int bpc, int width, int height, cups_cspace_t mode, FILE *fp);
// Bits per component declared in the image dictionary.
int find_bits(cups_cspace_t mode, int bpc);
// Writes to fPsFlie.
void writeEndPage();
// Writes to fPsFlie.
void writeTrailer(int pages);
