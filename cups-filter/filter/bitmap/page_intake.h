// Page intake: every image of a rendered PBM file is sent to the printer as one page.
#pragma once

#include <cstdint>
#include <cstdio>

// Sends every image of an open PBM file; sends nothing when its second byte is not '4'.
void do_one(FILE *in);
// Sends the images of a stream that stands just behind the first image's magic.
void pbm_pages(FILE *ifp);
// Reads h rows of bpl bytes into rows of bpl16 bytes; -1 when not even row 0 arrived whole.
int read_and_clip_image(uint8_t *buf, int bpl, int h, int bpl16, FILE *ifp);
// Sends one page bitmap of h rows whose stride is w rounded up to 128 pixels.
void pbm_page(const uint8_t *buf, int w, int h);
