// Command record framing, the document start and end records and the PJL job envelope.
#include "command_records.h"

#include <cstring>
#include <ctime>

#include "job_settings.h"
#include "wire_bytes.h"

FILE *printer_out = stdout;

const uint8_t formFeedCmd[5] = {0x0B, 0x04, kCmdFormFeed, 0xD9, 0x00};
const uint8_t resetCmd[5] = {0x0B, 0x04, kCmdReset, 0xDA, 0x00};
const uint8_t duplexCmd[5] = {0x0B, 0x04, kCmdDuplex, 0xD6, 0x00};

// Adds with 8-bit wraparound and negates, so the record's bytes plus the checksum sum to 0 mod
// 256; for example 0B 04 1F 01 sums to 0x2F, giving 0xD1.
uint8_t CalcChecksum(const uint8_t *pSrc, int len) {
  if (len <= 0) return 0;
  uint8_t sum = 0;
  for (int i = 0; i < len; ++i) sum = static_cast<uint8_t>(sum + pSrc[i]);
  return static_cast<uint8_t>(-sum);
}

void Insert00() {
  static const uint8_t separator[2] = {0x00, 0x00};
  std::fwrite(separator, 1, sizeof separator, printer_out);
}

int SendDataToFile(const uint8_t *pData) {
  // The whole record goes as one fwrite item, so a short write counts 0 items and gives 0 here; a
  // length byte of 0 also gives 0.
  const size_t len = pData[1];
  return std::fwrite(pData, len, 1, printer_out) == 1 ? 1 : 0;
}

int SendJbigDataToFile(const uint8_t *pData, unsigned int len) {
  // An empty band succeeds without a call, so the data() of an empty vector, which may be null,
  // never reaches fwrite.
  if (len == 0) return 1;
  return std::fwrite(pData, 1, len, printer_out) == len ? 1 : 0;
}

void frame_record(uint8_t *record, uint8_t len, uint8_t cmd) {
  // Zeroing first leaves every payload byte the caller does not set at 0, which GetCustomPaperCmd
  // relies on for its sizes.
  std::memset(record, 0, len);
  record[0] = kLeadingByte;
  record[1] = len;
  record[2] = cmd;
}

// len must be at least 1, and sealing comes after every payload byte is stored, since any later
// change would break the sum.
void seal_record(uint8_t *record, uint8_t len) { record[len - 1] = CalcChecksum(record, len - 1); }

int GetFineModeCmd(GDI_FINEMODE *pGdiFineMode) {
  uint8_t *r = pGdiFineMode->bytes;
  frame_record(r, GDI_FINEMODE::kLen, kCmdFineMode);
  r[3] = fine_mode_enable;
  seal_record(r, GDI_FINEMODE::kLen);
  return 1;
}

int GetJobSpecCmd_Z(GDI_JOB_SPEC_Z *pGdiJobSpec) {
  uint8_t *r = pGdiJobSpec->bytes;
  frame_record(r, GDI_JOB_SPEC_Z::kLen, kCmdJobSpec);
  r[3] = job_spec_param;
  put_le32(r + 4, static_cast<uint32_t>(job_id));
  seal_record(r, GDI_JOB_SPEC_Z::kLen);
  return 1;
}

int GetDensityCmd(GDI_DENSITY_PARAM *pGdiDensity) {
  uint8_t *r = pGdiDensity->bytes;
  frame_record(r, GDI_DENSITY_PARAM::kLen, kCmdDensity);
  r[3] = density_level;
  seal_record(r, GDI_DENSITY_PARAM::kLen);
  return 1;
}

void Prnt_StartPJLHeader() {
  // Twenty-one bytes hold the sixteen characters the format yields plus the terminator.
  char datetime[21];
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::strftime(datetime, sizeof datetime, "%M:%H:%d:%m:%Y", &local);
  std::fprintf(printer_out,
               "\x1b%%-12345X@PJL\r\n"
               "@PJL JOBTIME=%s\r\n"
               "@PJL JOBOWNER=dusquel\r\n"
               "@PJL ENTER LANGUAGE=PL\r\n",
               datetime);
}

void Prnt_StartPJLTail() {
  std::fputs("\x1b%-12345X@PJL\r\n@PJL EOJ\r\n\x1b%-12345X\r\n", printer_out);
}

void Prnt_StartDoc() {
  // The three records are built from the job settings at this call, so those settings must be in
  // place before it; each record is written between separators.
  GDI_FINEMODE fine_mode;
  GDI_JOB_SPEC_Z job_spec;
  GDI_DENSITY_PARAM density;
  GetFineModeCmd(&fine_mode);
  GetJobSpecCmd_Z(&job_spec);
  GetDensityCmd(&density);

  Insert00();
  SendDataToFile(fine_mode.bytes);
  Insert00();
  SendDataToFile(job_spec.bytes);
  Insert00();
  SendDataToFile(density.bytes);
  Insert00();
}

void Prnt_EndDoc() { SendDataToFile(resetCmd); }
