// Command record framing, checksum, separator, the document records and the PJL job envelope.
#pragma once

#include <cstdint>
#include <cstdio>

// Where every byte of the printer stream goes; standard output in the filter, a capture in tests.
extern FILE *printer_out;

constexpr uint8_t kLeadingByte = 0x0B;

// Command codes of the printer stream.
enum : uint8_t {
  kCmdRasterImage = 0x0C,
  kCmdJobSpec = 0x11,
  kCmdPageSpec = 0x12,
  kCmdCustomPaper = 0x13,
  kCmdDensity = 0x15,
  kCmdReset = 0x17,
  kCmdFormFeed = 0x18,
  kCmdCoverage = 0x19,
  kCmdJbigBand = 0x1A,
  kCmdDuplex = 0x1B,
  kCmdFineMode = 0x1F,
};

// Each record type holds exactly cmdLen bytes: leading byte, cmdLen, code, payload, checksum.
struct GDI_FINEMODE {
  static constexpr uint8_t kLen = 5;  // 3: enable
  uint8_t bytes[kLen];
};
struct GDI_JOB_SPEC_Z {
  static constexpr uint8_t kLen = 9;  // 3: param, 4..7: JobIdBytes
  uint8_t bytes[kLen];
};
struct GDI_DENSITY_PARAM {
  static constexpr uint8_t kLen = 5;  // 3: level
  uint8_t bytes[kLen];
};

// Fixed records: five bytes stored, the first cmdLen (four) sent.
extern const uint8_t formFeedCmd[5];
extern const uint8_t resetCmd[5];
extern const uint8_t duplexCmd[5];

// The byte that makes the 8-bit sum of pSrc[0..len-1] and itself zero; 0 when len <= 0.
uint8_t CalcChecksum(const uint8_t *pSrc, int len);

// Clears a record of len bytes and sets its leading byte, length and code.
void frame_record(uint8_t *record, uint8_t len, uint8_t cmd);
// Stores the checksum of the record's first len - 1 bytes in its last byte.
void seal_record(uint8_t *record, uint8_t len);

// Writes the separator 00 00.
void Insert00();
// Writes pData[1] bytes of a built record; 1 when written, 0 when the write failed.
int SendDataToFile(const uint8_t *pData);
// Writes len bytes of band data; 1 when written, 0 otherwise.
int SendJbigDataToFile(const uint8_t *pData, unsigned int len);

int GetFineModeCmd(GDI_FINEMODE *pGdiFineMode);
int GetJobSpecCmd_Z(GDI_JOB_SPEC_Z *pGdiJobSpec);
int GetDensityCmd(GDI_DENSITY_PARAM *pGdiDensity);

void Prnt_StartPJLHeader();
void Prnt_StartPJLTail();
void Prnt_StartDoc();
void Prnt_EndDoc();
