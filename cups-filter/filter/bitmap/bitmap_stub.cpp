#include "page_intake.h"
#include "pbm.h"
#include "turns.h"

// Empty definitions for every function and for the table that the page intake, PBM and turn
// headers declare, each doing nothing and returning 0, an empty result or nullopt.
const uint8_t Mirror1[256] = {};
void error(int, const char *, ...) {}
void skip_to_nl(FILE *) {}
unsigned long getint(FILE *) { return 0; }
// Returning 0 reads as a stream that ended before any image, so a loop over headers stops at once.
int pbm_header(FILE *, int *, int *, int *) { return 0; }
int read_pbm(const char *, std::vector<uint8_t> *, int *, int *) { return 0; }
void write_pbm(const char *, const uint8_t *, int, int, int) {}
void set_pixel(uint8_t *, int, int, int, int) {}
std::optional<std::vector<uint8_t>> rotate_pbm_90(const uint8_t *, int, int, int *) { return std::nullopt; }
void rotate_bytes_180(uint8_t *, uint8_t *, const uint8_t *) {}
void do_one(FILE *) {}
void pbm_pages(FILE *) {}
int read_and_clip_image(uint8_t *, int, int, int, FILE *) { return 0; }
void pbm_page(const uint8_t *, int, int) {}
