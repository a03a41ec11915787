// The job settings: process-wide values that decide how one print job is printed.
#pragma once

#include <csignal>
#include <cstdint>
#include <cstdio>

extern uint8_t paper_size;
extern uint8_t media_type;
extern uint8_t resolution_X;
extern uint8_t resolution_Y;
extern uint8_t density_level;
extern uint8_t tray;
extern uint8_t fine_mode_enable;
extern uint8_t job_spec_param;
extern int32_t job_id;
extern uint16_t copies;
extern uint16_t page_num;
extern uint32_t Collate;
extern int32_t Duplex;
extern int32_t FeedLongEdge;
extern const char *ImageRotation;
extern int32_t Page;
// Set by the SIGTERM handler at any moment; read afresh by the page loop.
extern volatile sig_atomic_t Canceled;
extern uint32_t image_w;
extern uint32_t image_h;
extern int32_t PageNum;
// True while the back-side pass of a manual duplex job sends its pages: with short-edge binding those are
// the pages that are turned 180 degrees.
extern bool back_side_pass;
extern FILE *fPsFlie;

// Fills the option-driven settings from the filter's option argument (may be empty).
void read_user_options(const char *lpoptions);

// Puts every setting back to its initial value; the filter runs one job per process, tests run many.
void reset_job_settings();

// The debug hook: takes a printf-style format and prints nothing.
inline void DBG(const char * /*format*/, ...) {}
