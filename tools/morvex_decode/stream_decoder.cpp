// The printer stream walked record by record; every band decoded by the JBIG-KIT decoder, which was not written here.
#include "stream_decoder.h"

#include <cstdio>
#include <cstring>
#include <exception>

#include "jbig_bands.h"
#include "wire_bytes.h"

// JBIG-KIT's header declares C functions without extern "C".
extern "C" {
#include <jbig.h>
}

namespace {

constexpr uint8_t kEsc = 0x1B;
// Band records are framed like every other record, so their length byte must read 0x30 and all 48
// of their bytes must sum to zero modulo 256.
constexpr size_t kBandRecordLen = 48;

// Internal unwinding of the walk; turned into DecodeError at the top.
struct Failure : std::exception {
  // offset is the byte where the mismatch was seen, or the stream size when the stream ran out,
  // because byte_at reports size_ in that case.
  Failure(size_t at, std::string what) : offset(at), message(std::move(what)) {}
  size_t offset;
  std::string message;
};

// Two uppercase hex digits with no prefix, so 0x0B gives "0B"; the messages use it to show the
// byte that was expected.
std::string hex_byte(uint8_t b) {
  char text[8];
  std::snprintf(text, sizeof text, "%02X", b);
  return text;
}

// Most significant byte first, as the JBIG header wants, while the stream's own records are
// little-endian; 1728 (0x6C0) is written as 00 00 06 C0.
void put_be32(uint8_t *p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>((v >> 16) & 0xFF);
  p[2] = static_cast<uint8_t>((v >> 8) & 0xFF);
  p[3] = static_cast<uint8_t>(v & 0xFF);
}

// One decoder instance per band, released on every path.
class BandDecoder {
 public:
  // Because the destructor frees the state, a fail() that throws out of decode_band still releases
  // the decoder.
  BandDecoder() { jbg_dec_init(&state_); }
  ~BandDecoder() { jbg_dec_free(&state_); }
  BandDecoder(const BandDecoder &) = delete;
  BandDecoder &operator=(const BandDecoder &) = delete;
  jbg_dec_state *state() { return &state_; }

 private:
  jbg_dec_state state_;
};

class StreamWalker {
 public:
  StreamWalker(const uint8_t *data, size_t size, uint64_t max_bitmap_bytes, DecodeReport &report)
      : data_(data), size_(size), max_bitmap_bytes_(max_bitmap_bytes), job_(report.job), listing_(report.listing) {}

  // The order is fixed: PJL header, the three document records, any mix of pages with at most one
  // duplex record, then reset, PJL tail and the exact end of the data.
  void walk() {
    read_header();
    read_document_start();
    for (;;) {
      // The duplex and reset records both begin 0B 04, so the third byte (1B for duplex, 17 for
      // reset) is what tells them apart.
      if (pos_ + 1 < size_ && data_[pos_] == 0x0B && data_[pos_ + 1] == 0x04 && pos_ + 2 < size_ &&
          data_[pos_ + 2] == 0x1B) {
        if (job_.duplex_after) fail(pos_, "expected a page start or the reset record, not a second duplex record");
        record(4, 0x1B, "duplex");
        list("duplex record (after " + std::to_string(job_.pages.size()) + " pages)");
        // Records how many pages came before it, so a duplex record read after two pages stores 2.
        job_.duplex_after = job_.pages.size();
        continue;
      }
      // One zero byte is enough to choose a page; read_page's separator then checks that the
      // second byte is zero as well.
      if (pos_ < size_ && data_[pos_] == 0x00) {
        read_page();
        continue;
      }
      // Any other record start is taken to be the reset record, and record() reports a wrong
      // length or code if it is something else.
      if (pos_ < size_ && data_[pos_] == 0x0B) break;
      fail(pos_, "expected a page start (00 00), the duplex record or the reset record");
    }
    record(4, 0x17, "reset");
    list("reset record");
    read_tail();
    list("PJL tail");
    if (pos_ != size_) fail(pos_, "expected the end of the stream after the PJL tail");
  }

 private:
  void list(std::string line) { listing_.push_back(std::move(line)); }

  // The throw leaves pos_ where it was, and job_ and listing_ refer into the caller's report, so
  // whatever was read before the failure is kept.
  [[noreturn]] void fail(size_t at, const std::string &message) const { throw Failure(at, message); }

  uint8_t byte_at(size_t at, const std::string &what) const {
    // Running past the end is reported at offset size_, not at the requested offset, which matches
    // what DecodeError documents.
    if (at >= size_) fail(size_, "expected " + what + ", found the end of the stream");
    return data_[at];
  }

  // A mismatch is reported at the first differing byte; pos_ only advances once the whole string
  // has matched.
  void text(const char *expected, const std::string &what) {
    const size_t len = std::strlen(expected);
    for (size_t i = 0; i < len; ++i) {
      if (byte_at(pos_ + i, what) != static_cast<uint8_t>(expected[i])) fail(pos_ + i, "expected " + what);
    }
    pos_ += len;
  }

  void read_header() {
    text("\x1b%-12345X@PJL\r\n", "the PJL header line ESC %-12345X@PJL");
    text("@PJL JOBTIME=", "the PJL line @PJL JOBTIME=");
    read_job_time();
    text("\r\n", "CR LF after the job time");
    text("@PJL JOBOWNER=dusquel\r\n", "the PJL line @PJL JOBOWNER=dusquel");
    text("@PJL ENTER LANGUAGE=PL\r\n", "the PJL line @PJL ENTER LANGUAGE=PL");
    list("PJL header: JOBTIME=" + job_.job_time + ", JOBOWNER=dusquel, ENTER LANGUAGE=PL");
  }

  // mm:hh:dd:mm:yyyy, minute first.
  void read_job_time() {
    // In the pattern a 9 stands for any digit and ':' for a literal colon. sizeof includes the
    // terminating NUL, hence the i + 1 bound, which covers 16 characters.
    static const char pattern[] = "99:99:99:99:9999";
    const char *what = "a job time of the form minute:hour:day:month:year (mm:hh:dd:mm:yyyy)";
    for (size_t i = 0; i + 1 < sizeof pattern; ++i) {
      const uint8_t c = byte_at(pos_ + i, what);
      const bool ok = pattern[i] == ':' ? c == ':' : (c >= '0' && c <= '9');
      if (!ok) fail(pos_ + i, std::string("expected ") + what);
    }
    // Reads the two digits at a given offset. Offsets 0, 3, 6 and 9 are minute, hour, day and
    // month. The year at offset 12 only has to be made of digits.
    const auto field = [&](size_t at) { return (data_[pos_ + at] - '0') * 10 + (data_[pos_ + at + 1] - '0'); };
    if (field(0) > 59) fail(pos_, "expected a minute 00 to 59 in the job time");
    if (field(3) > 23) fail(pos_ + 3, "expected an hour 00 to 23 in the job time");
    if (field(6) < 1 || field(6) > 31) fail(pos_ + 6, "expected a day 01 to 31 in the job time");
    if (field(9) < 1 || field(9) > 12) fail(pos_ + 9, "expected a month 01 to 12 in the job time");
    // The time is kept as the 16 characters of text it was read from, not as numbers.
    job_.job_time.assign(reinterpret_cast<const char *>(data_ + pos_), sizeof pattern - 1);
    pos_ += sizeof pattern - 1;
  }

  void read_tail() {
    text("\x1b%-12345X@PJL\r\n", "the PJL tail line ESC %-12345X@PJL");
    text("@PJL EOJ\r\n", "the PJL tail line @PJL EOJ");
    text("\x1b%-12345X\r\n", "the last PJL tail line ESC %-12345X");
  }

  void separator(const std::string &before) {
    for (size_t i = 0; i < 2; ++i) {
      if (byte_at(pos_ + i, "separator 00 00 before the " + before) != 0)
        fail(pos_ + i, "expected separator 00 00 before the " + before);
    }
    pos_ += 2;
  }

  // Checks the framing and the checksum of a record of len bytes and code cmd; returns its first byte.
  const uint8_t *record(size_t len, uint8_t cmd, const std::string &name) {
    const std::string what = name + " record";
    if (byte_at(pos_, what) != 0x0B) fail(pos_, "expected leading byte 0B of the " + what);
    if (byte_at(pos_ + 1, what) != len)
      fail(pos_ + 1, "expected length " + hex_byte(static_cast<uint8_t>(len)) + " of the " + what);
    if (byte_at(pos_ + 2, what) != cmd) fail(pos_ + 2, "expected code " + hex_byte(cmd) + " of the " + what);
    // A record is valid when all len bytes, the last byte included, add up to zero modulo 256.
    uint8_t sum = 0;
    // Every byte goes through byte_at, so a record cut short by the end of the data is reported as
    // an early end, not as a bad checksum.
    for (size_t i = 0; i < len; ++i) sum = static_cast<uint8_t>(sum + byte_at(pos_ + i, "the rest of the " + what));
    if (sum != 0) {
      // The last byte that would make the sum zero is stored - sum. For example, a stored 0x10
      // with a sum of 0x05 means 0x0B was expected.
      const uint8_t stored = data_[pos_ + len - 1];
      fail(pos_ + len - 1, "expected checksum " + hex_byte(static_cast<uint8_t>(stored - sum)) + " of the " + what);
    }
    // The returned pointer points into the caller's buffer, so it stays valid only as long as that
    // data does.
    const uint8_t *r = data_ + pos_;
    pos_ += len;
    return r;
  }

  // r[from + i] is not bounds-checked. Callers keep from + count within the record length that
  // record() has already verified, and errors are reported as absolute stream offsets.
  void expect_bytes(const uint8_t *r, size_t from, size_t count, const uint8_t *expected, const std::string &what) {
    for (size_t i = 0; i < count; ++i) {
      if (r[from + i] != expected[i]) fail(static_cast<size_t>(r - data_) + from + i, "expected " + what);
    }
  }

  // count may not exceed 16, the size of the zero table; the callers here pass at most 8.
  void expect_zero(const uint8_t *r, size_t from, size_t count, const std::string &what) {
    static const uint8_t zeros[16] = {};
    expect_bytes(r, from, count, zeros, what + " 0");
  }

  void read_document_start() {
    separator("fine mode record");
    job_.fine_mode = record(5, 0x1F, "fine mode")[3];
    list("fine mode record: enable " + std::to_string(job_.fine_mode));
    separator("job specification record");
    const uint8_t *record_bytes = record(9, 0x11, "job specification");
    job_.job_spec_param = record_bytes[3];
    job_.job_id = get_le32(record_bytes + 4);
    list("job specification record: param 0x" + hex_byte(job_.job_spec_param) + ", job id " + std::to_string(job_.job_id));
    separator("density record");
    job_.density_level = record(5, 0x15, "density")[3];
    list("density record: level " + std::to_string(job_.density_level));
    // This separator belongs to the document start, and each page then begins with its own
    // separator, so the first page follows 00 00 00 00.
    separator("first page or the reset record");
  }

  void read_page() {
    DecodedPage page;
    // The page offset points at the page's separator, which is where a limit error from
    // keep_room_for is reported.
    page.offset = pos_;
    separator("page specification record");
    const uint8_t *record_bytes = record(18, 0x12, "page specification");
    page.paper_size = record_bytes[3];
    page.media_type = record_bytes[4];
    page.resolution_x = record_bytes[5];
    page.resolution_y = record_bytes[6];
    page.tray = record_bytes[7];
    // Byte layout of the 18-byte record: 3–7 single-byte fields, 8 zero, 9–10 copies
    // (little-endian), 11–14 zero margins, 15–16 page number, and 17 the checksum byte.
    expect_zero(record_bytes, 8, 1, "colour mode, feed edge and margin unit");
    page.copies = get_le16(record_bytes + 9);
    expect_zero(record_bytes, 11, 4, "margins");
    page.page_num = get_le16(record_bytes + 15);
    list("page " + std::to_string(job_.pages.size() + 1) + " at offset " + std::to_string(page.offset));
    list("  page specification record: paper " + std::to_string(page.paper_size) + ", media " +
         std::to_string(page.media_type) + ", resolution " + std::to_string(page.resolution_x) + " x " +
         std::to_string(page.resolution_y) + ", tray " + std::to_string(page.tray) + ", copies " +
         std::to_string(page.copies) + ", page number " + std::to_string(page.page_num));

    separator("custom paper record");
    expect_zero(record(12, 0x13, "custom paper"), 3, 8, "custom paper sizes");
    list("  custom paper record: sizes 0");
    separator("coverage record");
    static const uint8_t printed_points[3] = {0x23, 0x16, 0x00};
    expect_bytes(record(7, 0x19, "coverage"), 3, 3, printed_points, "printed points 23 16 00");
    list("  coverage record: printed points 23 16 00");
    separator("raster image record");
    const uint8_t *raster = record(18, 0x0C, "raster image");
    expect_zero(raster, 3, 1, "colour plane");
    static const uint8_t packing[1] = {0x20};
    expect_bytes(raster, 4, 1, packing, "colour depth, packing and compression 20");
    page.width = get_le16(raster + 5);
    page.height = get_le16(raster + 7);
    // A multiple of 128 is also a multiple of 8, so width / 8 is exact and every row is whole
    // bytes. A width of 0 passes this check, and a height of 0 reads no band records at all.
    if (page.width % 128 != 0) fail(static_cast<size_t>(raster - data_) + 5, "expected a width that is a multiple of 128");
    expect_zero(raster, 9, 8, "raster image part sizes and compressed size");
    list("  raster image record: " + std::to_string(page.width) + " x " + std::to_string(page.height) + " pixels");
    keep_room_for(page);

    read_bands(page);
    list("  " + std::to_string(page.band_count) + " bands, " + std::to_string(page.band_data_bytes) +
         " bytes of JBIG data");
    separator("form feed record");
    record(4, 0x18, "form feed");
    list("  form feed record");
    job_.pages.push_back(std::move(page));
  }

  // The whole page is reserved at once, so the bands append without the vector doubling its buffer; the
  // reservation is bounded by the record's 16-bit width and height and by the stream's limit.
  void keep_room_for(DecodedPage &page) {
    // The 64-bit product cannot overflow. The largest allowed page is 65408 wide by 65535 high,
    // which is 8176 × 65535 = 535,814,160 bytes.
    const uint64_t page_bytes = uint64_t{page.bytes_per_row()} * page.height;
    // Comparing against the remaining room avoids overflowing bitmap_bytes_ + page_bytes, and
    // bitmap_bytes_ never exceeds the limit, so the subtraction cannot underflow. At the 2 GiB
    // default, four of the largest pages fit and a fifth fails.
    if (page_bytes > max_bitmap_bytes_ - bitmap_bytes_)
      fail(page.offset, "expected the decoded pages to stay within the limit of " + std::to_string(max_bitmap_bytes_) +
                            " bytes of bitmap; this page of " + std::to_string(page.width) + " x " +
                            std::to_string(page.height) + " pixels would bring them to " +
                            std::to_string(bitmap_bytes_ + page_bytes));
    page.bitmap.reserve(static_cast<size_t>(page_bytes));
    bitmap_bytes_ += page_bytes;
  }

  void read_bands(DecodedPage &page) {
    uint32_t lines_done = 0;
    while (lines_done < page.height) {
      // Every band has kBandLines lines except possibly the last, which takes whatever lines
      // remain.
      const uint32_t band_lines = page.height - lines_done < kBandLines ? page.height - lines_done : kBandLines;
      const size_t index = page.band_count;
      const uint8_t *r = record(kBandRecordLen, 0x1A, "band " + std::to_string(index));
      const size_t at = static_cast<size_t>(r - data_);
      expect_zero(r, 3, 2, "band record reserve0");
      static const uint8_t planes[2] = {0x01, 0x00};
      expect_bytes(r, 5, 2, planes, "paramP 01 00");
      // The band's width (7), L0 (11) and height (15) are little-endian 32-bit fields. L0 and
      // height must both equal this band's line count.
      if (get_le32(r + 7) != page.width)
        fail(at + 7, "expected band width " + std::to_string(page.width) + ", the page's width");
      if (get_le32(r + 11) != band_lines) fail(at + 11, "expected paramL0 " + std::to_string(band_lines) + ", the band height");
      if (get_le32(r + 15) != band_lines) fail(at + 15, "expected band height " + std::to_string(band_lines));
      static const uint8_t coding[4] = {0x00, 0x00, 0x03, 0x58};
      expect_bytes(r, 19, 4, coding, "MX, MY, order, options 00 00 03 58");
      const uint32_t length = get_le32(r + 23);
      if (get_le32(r + 27) != length) fail(at + 27, "expected enc_len_hi equal to enc_len_lo (" + std::to_string(length) + ")");
      expect_zero(r, 31, 5, "band record reserve1");
      // Only the low 8 bits of the band index are stored, so band 256 must carry 00 again.
      const uint8_t expected_index[1] = {static_cast<uint8_t>(index & 0xFF)};
      expect_bytes(r, 36, 1, expected_index, "band index " + std::to_string(index & 0xFF));
      expect_zero(r, 37, 2, "band record reserve2");
      static const uint8_t fixed_3[1] = {0x03};
      expect_bytes(r, 39, 1, fixed_3, "fixed_3 03");
      expect_zero(r, 40, 7, "band record reserve3");
      // This check must come before the data is read, because band_data[length - 2] would
      // otherwise index before the data.
      if (length < 2) fail(at + 23, "expected a band data length of at least 2 (the data ends in FF 02)");

      // pos_ never exceeds size_ here, so the subtraction cannot wrap.
      if (size_ - pos_ < length)
        fail(size_, "expected " + std::to_string(length) + " bytes of band data from offset " + std::to_string(pos_) +
                        ", found the end of the stream");
      const uint8_t *band_data = data_ + pos_;
      if (band_data[length - 2] != 0xFF || band_data[length - 1] != 0x02)
        fail(pos_ + length - 2, "expected the band data to end in FF 02 (end of stripe)");
      // decode_band runs before pos_ moves past the data, and it reports its offsets from the
      // band_data pointer.
      decode_band(page, r, band_data, length, band_lines);
      pos_ += length;
      page.band_data_bytes += length;
      ++page.band_count;
      lines_done += band_lines;
    }
  }

  void decode_band(DecodedPage &page, const uint8_t *r, const uint8_t *band_data, uint32_t length, uint32_t band_lines) {
    // The BIH the stream leaves out: DL 0, D 0, P 1, reserved, XD, YD, L0 and the coding bytes of the record.
    uint8_t bih[20] = {0, 0, 1, 0};
    put_be32(bih + 4, page.width);
    put_be32(bih + 8, band_lines);
    put_be32(bih + 12, band_lines);
    // Copies bytes 19–22 of the record, already checked to be 00 00 03 58, into the last four
    // bytes of the header.
    std::memcpy(bih + 16, r + 19, 4);

    BandDecoder decoder;
    // Limits the decoder to an image no larger than the page width by this band's line count.
    jbg_dec_maxsize(decoder.state(), page.width, band_lines);
    size_t used = 0;
    // After the header alone the decoder still needs data, so JBG_EAGAIN is the success case here,
    // and any other code means JBIG-KIT rejected the header.
    int rc = jbg_dec_in(decoder.state(), bih, sizeof bih, &used);
    if (rc != JBG_EAGAIN)
      fail(static_cast<size_t>(r - data_), std::string("expected band parameters JBIG-KIT accepts: ") + jbg_strerror(rc));
    // jbg_dec_in only reads its input; it is declared without const.
    rc = jbg_dec_in(decoder.state(), const_cast<uint8_t *>(band_data), length, &used);
    const size_t data_at = static_cast<size_t>(band_data - data_);
    // JBG_EAGAIN after all of the band's bytes means the image ended early, so the error points
    // just past the band data.
    if (rc == JBG_EAGAIN) fail(data_at + length, "expected more JBIG data: the band image is incomplete");
    if (rc != JBG_EOK) fail(data_at + used, std::string("expected valid JBIG data: ") + jbg_strerror(rc));
    // Bytes left over after the decoder has finished the image are an error, even though the data
    // already ended in FF 02.
    if (used != length) fail(data_at + used, "expected the band data to end with the band image");
    if (jbg_dec_getwidth(decoder.state()) != page.width || jbg_dec_getheight(decoder.state()) != band_lines)
      fail(data_at, "expected the band to decode to " + std::to_string(page.width) + " x " + std::to_string(band_lines));
    // Uses the same row size as bytes_per_row, so the appended rows line up with the page bitmap.
    const size_t band_bytes = static_cast<size_t>(page.width / 8) * band_lines;
    if (jbg_dec_getsize(decoder.state()) != band_bytes) fail(data_at, "expected a decoded band of " + std::to_string(band_bytes) + " bytes");
    const uint8_t *image = jbg_dec_getimage(decoder.state(), 0);
    // The space was reserved in keep_room_for, so this append does not reallocate.
    page.bitmap.insert(page.bitmap.end(), image, image + band_bytes);
  }

  // The walker only reads this buffer and never owns it; it must outlive the walk.
  const uint8_t *data_;
  size_t size_;
  size_t pos_ = 0;
  const uint64_t max_bitmap_bytes_;
  uint64_t bitmap_bytes_ = 0;  // bitmap bytes of the pages read so far, the page in hand included
  // Both references are fields of the caller's DecodeReport.
  DecodedJob &job_;
  std::vector<std::string> &listing_;
};

}  // namespace

bool DecodedPage::black(uint32_t x, uint32_t y) const {
  if (x >= width || y >= height) return false;
  // Indexes the byte that holds pixel x in row y. For example, x = 9 reads byte 1 of the row and
  // tests bit 6 (mask 0x40), because the leftmost pixel is the most significant bit.
  const uint8_t byte = bitmap[static_cast<size_t>(y) * bytes_per_row() + x / 8];
  return (byte >> (7 - x % 8)) & 1;
}

DecodeReport decode_stream_report(const uint8_t *data, size_t size, uint64_t max_bitmap_bytes) {
  DecodeReport report;
  // Only Failure is caught here; any other exception, such as a failed allocation, propagates to
  // the caller.
  try {
    StreamWalker(data, size, max_bitmap_bytes, report).walk();
  } catch (const Failure &failure) {
    report.error = DecodeError{failure.offset, failure.message};
  }
  return report;
}

std::variant<DecodedJob, DecodeError> decode_stream(const uint8_t *data, size_t size, uint64_t max_bitmap_bytes) {
  DecodeReport report = decode_stream_report(data, size, max_bitmap_bytes);
  // On error the partial job and the listing are dropped and only the error is returned.
  if (report.error) return *report.error;
  return std::move(report.job);
}
