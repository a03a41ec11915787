// Banded JBIG transfer: bands cut from the page bitmap, encoded one at a time and written record, data, record, data.
#include "jbig_bands.h"

#include <cstring>
#include <new>

// JBIG-KIT's header declares C functions without extern "C".
extern "C" {
#include <jbig.h>
}

#include "command_records.h"
#include "job_settings.h"
#include "wire_bytes.h"

std::vector<uint8_t> *gpCompImgData = nullptr;
uint32_t gJbigCompressDataLen = 0;
uint32_t gCurJbigCompressDataLen = 0;
uint32_t iFirst = 0;

namespace {

// Set by the output callback when it could not store a piece; the callback runs inside the C encoder,
// so it must not throw and reports through this flag instead.
bool gBandOutputLost = false;

// One encoder instance per band; jbg_enc_free runs on every path out of the band's encoding.
class BandEncoder {
 public:
  BandEncoder(uint32_t width, uint32_t height, unsigned char **planes) {
    jbg_enc_init(&state_, width, height, 1, planes, jbig_data_out, printer_out);
  }
  ~BandEncoder() { jbg_enc_free(&state_); }
  BandEncoder(const BandEncoder &) = delete;
  BandEncoder &operator=(const BandEncoder &) = delete;
  jbg_enc_state *state() { return &state_; }

 private:
  jbg_enc_state state_;
};

}  // namespace

JBIG_BIH MakeJbigBih(uint32_t width, uint32_t height) {
  JBIG_BIH bih{};
  bih.ParamImgWidth = width;
  bih.ParamImgHeight = height;
  bih.ParamP = 1;
  bih.ParamDl = -1;
  bih.ParamOrder = JBG_ILEAVE | JBG_SMID;
  bih.ParamOption = JBG_LRLTWO | JBG_TPDON | JBG_TPBON;
  bih.ParamL0 = kBandLines;
  bih.ParamMx = 0;
  return bih;
}

void jbig_data_out(unsigned char *buffer, size_t len, void * /*file*/) noexcept {
  if (iFirst == 0) {
    iFirst = 1;
    return;
  }
  if (gBandOutputLost) return;
  try {
    gpCompImgData->insert(gpCompImgData->end(), buffer, buffer + len);
  } catch (const std::bad_alloc &) {
    gBandOutputLost = true;
    return;
  }
  gJbigCompressDataLen += static_cast<uint32_t>(len);
  gCurJbigCompressDataLen += static_cast<uint32_t>(len);
}

int JBIGCompress(uint8_t *pKPlaneData, const JBIG_BIH *pJbigBih, uint32_t band_h) {
  gCurJbigCompressDataLen = 0;
  iFirst = 0;
  gBandOutputLost = false;
  unsigned char *planes[1] = {pKPlaneData};
  {
    BandEncoder encoder(pJbigBih->ParamImgWidth, band_h, planes);
    jbg_enc_layers(encoder.state(), 0);
    jbg_enc_lrange(encoder.state(), pJbigBih->ParamDl, -1);
    jbg_enc_options(encoder.state(), pJbigBih->ParamOrder, pJbigBih->ParamOption, pJbigBih->ParamL0,
                    pJbigBih->ParamMx, 0);
    jbg_enc_out(encoder.state());
  }
  return gBandOutputLost ? 0 : 1;
}

void Fill_jbig_cmd_struct(JBIG_CMD *pJbig_Cmd, uint32_t band_h, uint32_t enc_len, uint8_t index) {
  uint8_t *r = pJbig_Cmd->bytes;
  frame_record(r, JBIG_CMD::kLen, kCmdJbigBand);
  put_le16(r + 5, 1);  // paramP
  put_le32(r + 7, image_w);
  put_le32(r + 11, band_h);  // paramL0: the band is one stripe of its own height
  put_le32(r + 15, band_h);
  // MX, MY, order and options with which every band is encoded, as in the BIH left out of the stream.
  r[19] = 0x00;
  r[20] = 0x00;
  r[21] = 0x03;
  r[22] = 0x58;
  put_le32(r + 23, enc_len);
  put_le32(r + 27, enc_len);  // a second full copy, not a high word
  r[36] = index;
  r[39] = 3;
  seal_record(r, JBIG_CMD::kLen);
}

void OutputJbigkitCompression(const uint8_t *rawImgBuf, const JBIG_BIH *JbigBih, std::vector<uint8_t> &outbuf) {
  const uint32_t width = JbigBih->ParamImgWidth;
  const uint32_t full_band_bytes = width * (kBandLines / 8);
  const uint32_t height = JbigBih->ParamImgHeight & 0xFFFF;
  const uint32_t full_bands = height >> 8;
  const uint32_t last_band_lines = height & 0xFF;
  const uint32_t band_count = full_bands + (last_band_lines != 0 ? 1 : 0);

  gpCompImgData = &outbuf;
  if (band_count == 0) return;

  // The encoder takes a non-const plane, and the caller's bitmap stays untouched: each band is copied here.
  std::vector<uint8_t> band(full_band_bytes);
  JBIG_CMD record;
  size_t bitmap_offset = 0;
  for (uint32_t i = 0; i < band_count; ++i) {
    const bool short_last = (i == full_bands);
    const uint32_t band_lines = short_last ? last_band_lines : kBandLines;
    const uint32_t band_bytes = short_last ? width * band_lines / 8 : full_band_bytes;
    if (band_bytes != 0) std::memcpy(band.data(), rawImgBuf + bitmap_offset, band_bytes);

    outbuf.clear();
    if (!JBIGCompress(band.data(), JbigBih, band_lines)) {
      gJbigCompressDataLen = 0;
      throw std::bad_alloc();
    }
    const uint32_t length = gCurJbigCompressDataLen;
    Fill_jbig_cmd_struct(&record, band_lines, length, static_cast<uint8_t>(i));
    SendDataToFile(record.bytes);
    SendJbigDataToFile(outbuf.data(), length);
    bitmap_offset += band_bytes;
  }
  outbuf.clear();
  gJbigCompressDataLen = 0;
}
