// Banded JBIG transfer: a page bitmap cut into bands of at most 256 lines, each sent as a band record and its data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Encoder parameters of a page; kept in memory only, the band records carry them on the wire.
struct JBIG_BIH {
  uint32_t ParamImgWidth;   // image_w: width of every band image, a multiple of 128
  uint32_t ParamImgHeight;  // image_h: lines cut into bands, at most 65535
  int32_t ParamP;           // bit planes: 1
  int32_t ParamDl;          // lowest resolution layer for jbg_enc_lrange: -1 (leave the single layer)
  int32_t ParamOrder;       // 3: ILEAVE | SMID
  int32_t ParamOption;      // 0x58: LRLTWO | TPDON | TPBON
  uint32_t ParamL0;         // lines per stripe: 256, so every band is one stripe
  int32_t ParamMx;          // adaptive template pixel offset: 0
};

// Band record (code 0x1A), 48 bytes.
struct JBIG_CMD {
  static constexpr uint8_t kLen = 48;
  uint8_t bytes[kLen];
};

constexpr uint32_t kBandLines = 256;

// The encoded data of the band in hand. The buffer is owned by Prnt_SendPage for the page; it holds one
// band at a time, since each band's data is written right after its record, so it never outgrows one band.
extern std::vector<uint8_t> *gpCompImgData;
// Encoded bytes collected so far in this page; 0 between pages.
extern uint32_t gJbigCompressDataLen;
// Encoded bytes collected for the band in hand.
extern uint32_t gCurJbigCompressDataLen;
// 0 until the encoder's first output (the BIH, which the stream leaves out) of the band has been dropped.
extern uint32_t iFirst;

// The parameter block for a page of image_w x image_h pixels.
JBIG_BIH MakeJbigBih(uint32_t width, uint32_t height);

// Writes every band record of the page and its data. rawImgBuf holds ParamImgHeight rows of
// ParamImgWidth / 8 bytes; outbuf collects each band's encoded data. Throws std::bad_alloc when a buffer
// cannot be had; the bands sent before that stay sent.
void OutputJbigkitCompression(const uint8_t *rawImgBuf, const JBIG_BIH *JbigBih, std::vector<uint8_t> &outbuf);

// Encodes band_h rows of ParamImgWidth / 8 bytes into *gpCompImgData. 1 on success; 0 when the encoded
// data could not be stored for lack of memory.
int JBIGCompress(uint8_t *pKPlaneData, const JBIG_BIH *pJbigBih, uint32_t band_h);

// The encoder's output callback: drops the band's first piece (its BIH) and collects the rest.
void jbig_data_out(unsigned char *buffer, size_t len, void *file) noexcept;

// Builds the band record of a band of band_h lines whose data is enc_len bytes; index is the band number.
void Fill_jbig_cmd_struct(JBIG_CMD *pJbig_Cmd, uint32_t band_h, uint32_t enc_len, uint8_t index);
