/*
 * Builds BMP, GIF, Targa and FITS files in memory from the option structs, each writer putting
 * header fields in the order its format uses (little-endian through PutLe, big-endian through
 * PutBe for FITS) and then the pixels reordered as the format stores them. BMP rows go bottom
 * first, padded to four bytes. GIF rows may be interlaced and are LZW-packed into sub-blocks.
 * Targa rows are flipped unless top-down and may be run-length packed, and FITS is cut into
 * 2880-byte blocks. The writers share no state, and BitWriter serves only EncodeGifLzw.
 */
#include "support/picture_makers.h"

#include <algorithm>
#include <cstdlib>

namespace harlowen::test {

namespace {

// Writes the low `bytes` bytes of `value`, lowest first, dropping higher bits: 0x12345 in 2 bytes
// gives 0x45 0x23.
void PutLe(std::string& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// The same bytes as PutLe, highest first.
void PutBe(std::string& out, uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Entries of a GIF colour table: a power of two, at least 2. Returns the size field.
int GifTableField(size_t entries) {
  // The field n stands for 2 << n entries, so this finds the smallest such n that holds `entries`:
  // 5 entries give n = 2 (8 entries), and 0, 1 or 2 entries give 0.
  int field = 0;
  while ((size_t{2} << field) < entries) ++field;
  return field;
}

void PutGifTable(std::string& out, const std::vector<Rgb>& table) {
  // Entries past the given table are written as black so the table fills the size its field
  // states.
  const size_t entries = size_t{2} << GifTableField(table.size());
  for (size_t i = 0; i < entries; ++i) {
    const Rgb c = i < table.size() ? table[i] : Rgb{};
    out.push_back(static_cast<char>(c.r));
    out.push_back(static_cast<char>(c.g));
    out.push_back(static_cast<char>(c.b));
  }
}

// Packs codes least significant bit first.
class BitWriter {
 public:
  // New bits go above those still pending, and each whole byte leaves at once, so at most 7 bits
  // wait between calls; `code` must fit in `width` bits, as nothing masks it.
  void Put(uint32_t code, int width) {
    accumulator_ |= uint64_t{code} << bits_;
    bits_ += width;
    while (bits_ >= 8) {
      bytes_.push_back(static_cast<char>(accumulator_ & 0xFF));
      accumulator_ >>= 8;
      bits_ -= 8;
    }
  }
  std::string Finish() {
    // The last partial byte goes out with its unused high bits zero.
    if (bits_ > 0) bytes_.push_back(static_cast<char>(accumulator_ & 0xFF));
    return bytes_;
  }

 private:
  uint64_t accumulator_ = 0;
  int bits_ = 0;
  std::string bytes_;
};

}  // namespace

std::string MakeBmp(const BmpOptions& o) {
  // OS/2 headers are always 12 bytes; a Windows header of `infoSize` beyond 40 is zero-filled
  // below.
  const uint32_t infoSize = o.os2 ? 12 : o.infoSize;
  const uint32_t entrySize = o.os2 ? 3 : 4;
  const uint32_t tableBytes = o.bits <= 8 ? static_cast<uint32_t>(o.palette.size()) * entrySize : 0;
  // Pixel offset is the 14-byte file header, the info header, the table and the gap: Windows 8-bit
  // with 256 colours gives 14 + 40 + 1024 = 1078.
  const uint32_t offset = 14 + infoSize + tableBytes + o.gap;
  // Row bytes before padding: 3 per pixel at 24 bits, else bits rounded up to bytes; rows are then
  // padded to four, so width 5 at 4 bits gives 3 then 4, and 24-bit width 5 gives 15 then 16.
  const uint64_t dataBytes = o.bits == 24 ? uint64_t{o.width} * 3 : (uint64_t{o.width} * o.bits + 7) / 8;
  const uint64_t rowBytes = (dataBytes + 3) & ~uint64_t{3};

  std::string out = "BM";
  PutLe(out, offset + rowBytes * o.height, 4);
  PutLe(out, 0, 4);
  PutLe(out, offset, 4);
  PutLe(out, infoSize, 4);
  if (o.os2) {
    PutLe(out, o.width, 2);
    PutLe(out, o.height, 2);
    PutLe(out, 1, 2);
    PutLe(out, o.bits, 2);
  } else {
    PutLe(out, o.width, 4);
    PutLe(out, o.height, 4);
    PutLe(out, 1, 2);
    PutLe(out, o.bits, 2);
    PutLe(out, 0, 4);  // compression
    PutLe(out, rowBytes * o.height, 4);
    // 2835 pixels per metre, about 72 per inch.
    PutLe(out, 2835, 4);
    PutLe(out, 2835, 4);
    // Written as given, not taken from the palette size.
    PutLe(out, static_cast<uint32_t>(o.coloursUsed), 4);
    PutLe(out, 0, 4);
    out.append(infoSize - 40, '\0');
  }
  if (o.bits <= 8) {
    for (const Rgb& c : o.palette) {
      out.push_back(static_cast<char>(c.b));
      out.push_back(static_cast<char>(c.g));
      out.push_back(static_cast<char>(c.r));
      if (!o.os2) out.push_back('\0');
    }
  }
  out.append(o.gap, '\xEE');
  out.reserve(out.size() + rowBytes * o.height);
  // Bottom row first, as BMP stores positive heights; y runs from height - 1 down to 0.
  for (uint32_t y = o.height; y-- > 0;) {
    std::string row(rowBytes, '\0');
    for (uint32_t x = 0; x < o.width; ++x) {
      const uint32_t v = o.pixels[size_t{y} * o.width + x];
      if (o.bits == 24) {
        row[x * 3] = static_cast<char>(v & 0xFF);
        row[x * 3 + 1] = static_cast<char>((v >> 8) & 0xFF);
        row[x * 3 + 2] = static_cast<char>((v >> 16) & 0xFF);
      } else {
        const uint64_t bit = uint64_t{x} * o.bits;
        // Indices fill each byte from its high bits: at 4 bits, x = 0 shifts by 4 and x = 1 by 0.
        const int shift = 8 - static_cast<int>(o.bits) - static_cast<int>(bit % 8);
        row[bit / 8] = static_cast<char>(static_cast<uint8_t>(row[bit / 8]) | (v << shift));
      }
    }
    out += row;
  }
  return out;
}

std::string EncodeGifLzw(const std::vector<uint16_t>& indices, int codeSize) {
  // clear is 2^codeSize, end the code after it, and the first free string code is clear + 2.
  const uint32_t clear = 1u << codeSize;
  const uint32_t end = clear + 1;
  // child[prefix * clear + pixel] holds the code of prefix followed by pixel; 0 means none, as no
  // string code is ever 0.
  std::vector<uint16_t> child(size_t{4096} * clear, 0);
  uint32_t next = clear + 2;
  BitWriter bits;
  // The decoder lags one entry behind, so a code is written as wide as `next` needs.
  auto emit = [&](uint32_t code, uint32_t tableSize) {
    // Widths run from codeSize + 1 up to 12: with codeSize 8, a table size of 258 needs 9 bits and
    // 513 needs 10.
    int width = codeSize + 1;
    while (width < 12 && tableSize > (1u << width)) ++width;
    bits.Put(code, width);
  };
  emit(clear, next);
  if (!indices.empty()) {
    uint32_t prefix = indices[0];
    for (size_t i = 1; i < indices.size(); ++i) {
      const uint32_t p = indices[i];
      // The current string grows while the table already knows it extended by p.
      const uint16_t c = child[size_t{prefix} * clear + p];
      if (c != 0) {
        prefix = c;
        continue;
      }
      // An unknown string sends the code of its known prefix and becomes the next table entry.
      emit(prefix, next);
      child[size_t{prefix} * clear + p] = static_cast<uint16_t>(next++);
      // A full table of 4096 codes is cleared in step with the decoder, and widths fall back to
      // codeSize + 1.
      if (next == 4096) {
        emit(clear, next);
        std::fill(child.begin(), child.end(), 0);
        next = clear + 2;
      }
      prefix = p;
    }
    emit(prefix, next);
    if (next < 4096) ++next;  // the entry the decoder adds on reading that code
  }
  emit(end, next);
  const std::string data = bits.Finish();
  std::string out;
  // Sub-blocks of at most 255 bytes, each after its length byte: 600 bytes give 255, 255 and 90,
  // then the zero ending them.
  for (size_t pos = 0; pos < data.size(); pos += 255) {
    const size_t n = std::min<size_t>(255, data.size() - pos);
    out.push_back(static_cast<char>(n));
    out.append(data, pos, n);
  }
  out.push_back('\0');
  return out;
}

std::vector<uint32_t> GifInterlaceOrder(uint32_t height) {
  std::vector<uint32_t> order;
  // Passes start at rows 0, 4, 2, 1 with steps 8, 8, 4, 2: height 5 gives 0, 4, 2, 1, 3.
  const uint32_t starts[4] = {0, 4, 2, 1};
  const uint32_t steps[4] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass)
    for (uint32_t y = starts[pass]; y < height; y += steps[pass]) order.push_back(y);
  return order;
}

std::string GifGraphicControl(bool transparent, uint8_t index) {
  // Introducer, label and block size 4; then the flags (bit 0 transparency), a zero delay, the
  // index and the terminator.
  std::string out = "!\xF9\x04";
  out.push_back(transparent ? '\x01' : '\x00');
  out += std::string("\x00\x00", 2);
  out.push_back(static_cast<char>(index));
  out.push_back('\0');
  return out;
}

std::string MakeGif(const GifOptions& o) {
  std::string out = "GIF89a";
  PutLe(out, o.width, 2);
  PutLe(out, o.height, 2);
  // 0x80 marks a global table, 0x70 sets all colour-resolution bits, and the low bits give the
  // table size; no table gives 0.
  out.push_back(static_cast<char>(
      o.globalTable.empty() ? 0 : 0x80 | 0x70 | GifTableField(o.globalTable.size())));
  out.push_back('\0');
  out.push_back('\0');
  if (!o.globalTable.empty()) PutGifTable(out, o.globalTable);
  out += o.beforeImage;
  out.push_back(',');
  // The image lies at 0,0 and covers the whole screen.
  PutLe(out, 0, 2);
  PutLe(out, 0, 2);
  PutLe(out, o.width, 2);
  PutLe(out, o.height, 2);
  int flags = o.interlaced ? 0x40 : 0;
  if (!o.localTable.empty()) flags |= 0x80 | GifTableField(o.localTable.size());
  out.push_back(static_cast<char>(flags));
  if (!o.localTable.empty()) PutGifTable(out, o.localTable);
  // Pixel indices must stay below 1 << codeSize, as EncodeGifLzw indexes its child table with
  // them.
  out.push_back(static_cast<char>(o.codeSize));
  std::vector<uint16_t> stored;
  if (o.interlaced) {
    stored.reserve(o.pixels.size());
    for (uint32_t y : GifInterlaceOrder(o.height)) {
      // `pixels` must hold width x height indices for these row copies.
      auto row = o.pixels.begin() + static_cast<ptrdiff_t>(size_t{y} * o.width);
      stored.insert(stored.end(), row, row + o.width);
    }
  }
  out += EncodeGifLzw(o.interlaced ? stored : o.pixels, o.codeSize);
  out += o.afterImage;
  out.push_back(';');
  return out;
}

// Run packets are 0x80 | (count - 1) and one pixel; literal packets are count - 1 and that many
// pixels; a packet holds at most 128, and bytes past the last whole pixel are dropped.
std::string TargaRunLength(const std::string& raw, int pixelSize) {
  const size_t size = static_cast<size_t>(pixelSize);
  const size_t count = raw.size() / size;
  auto same = [&](size_t a, size_t b) { return raw.compare(a * size, size, raw, b * size, size) == 0; };
  std::string out;
  size_t i = 0;
  while (i < count) {
    size_t run = 1;
    while (i + run < count && run < 128 && same(i, i + run)) ++run;
    if (run >= 2) {
      out.push_back(static_cast<char>(0x80 | (run - 1)));
      out.append(raw, i * size, size);
      i += run;
      continue;
    }
    size_t literal = 1;
    // A literal stops where two equal pixels begin at its next position, leaving them to a run: A
    // B C C gives a literal of A B, then a run of two C.
    while (i + literal < count && literal < 128 &&
           !(i + literal + 1 < count && same(i + literal, i + literal + 1)))
      ++literal;
    out.push_back(static_cast<char>(literal - 1));
    out.append(raw, i * size, literal * size);
    i += literal;
  }
  return out;
}

std::string MakeTarga(const TargaOptions& o) {
  // Bytes per pixel: 15 counts as 16, so 8, 15, 16, 24 and 32 bits give 1, 2, 2, 3 and 4.
  const int pixelSize = (o.bits == 15 ? 16 : o.bits) / 8;
  std::string out;
  out.push_back(static_cast<char>(o.id.size()));
  out.push_back(static_cast<char>(o.mapType.value_or(o.map.empty() ? 0 : 1)));
  out.push_back(static_cast<char>(o.imageType));
  // Colour map first index, length and entry bits, then a zero x and y origin.
  PutLe(out, static_cast<uint32_t>(o.mapFirst), 2);
  PutLe(out, o.map.size(), 2);
  out.push_back(static_cast<char>(o.mapEntryBits));
  PutLe(out, 0, 4);
  PutLe(out, o.width, 2);
  PutLe(out, o.height, 2);
  out.push_back(static_cast<char>(o.bits));
  // 0x20 puts the origin at the top; 32-bit pixels declare 8 alpha bits.
  out.push_back(static_cast<char>((o.topDown ? 0x20 : 0) | (o.bits == 32 ? 8 : 0)));
  out += o.id;
  // Each entry is the packed 0xRRGGBB, low byte first, so 24-bit entries come out blue, green,
  // red.
  for (const Rgb& c : o.map) PutLe(out, Pack(c), o.mapEntryBits / 8);
  std::string raw;
  raw.reserve(size_t{o.width} * o.height * pixelSize);
  for (uint32_t i = 0; i < o.height; ++i) {
    const uint32_t y = o.topDown ? i : o.height - 1 - i;
    for (uint32_t x = 0; x < o.width; ++x) PutLe(raw, o.pixels[size_t{y} * o.width + x], pixelSize);
  }
  // Types above 8 are the run-length ones.
  out += o.imageType > 8 ? TargaRunLength(raw, pixelSize) : raw;
  return out;
}

std::string FitsCard(std::string_view text) {
  std::string card(text.substr(0, 80));
  card.resize(80, ' ');
  return card;
}

std::string FitsValueCard(std::string_view name, std::string_view value) {
  std::string card(name);
  // The name is padded or cut to 8 columns; values shorter than 20 are right-aligned so they end
  // at column 30, and longer ones run on.
  card.resize(8, ' ');
  card += "= ";
  if (value.size() < 20) card.append(20 - value.size(), ' ');
  card += value;
  return FitsCard(card);
}

std::string MakeFits(const FitsOptions& o) {
  std::string out = FitsValueCard("SIMPLE", "T");
  out += FitsValueCard("BITPIX", std::to_string(o.bitpix));
  out += FitsValueCard("NAXIS", "2");
  out += FitsValueCard("NAXIS1", std::to_string(o.width));
  out += FitsValueCard("NAXIS2", std::to_string(o.height));
  if (o.bzero) out += FitsValueCard("BZERO", std::to_string(*o.bzero));
  for (const std::string& card : o.extraCards) out += card;
  out += FitsCard("END");
  while (out.size() % 2880 != 0) out += FitsCard("");
  // Each sample's stored bit pattern is written big-endian in |bitpix| / 8 bytes, negative bitpix
  // included.
  const int bytes = std::abs(o.bitpix) / 8;
  for (int64_t v : o.samples) PutBe(out, static_cast<uint64_t>(v), bytes);
  if (o.padData) {
    while (out.size() % 2880 != 0) out.push_back('\0');
  }
  return out;
}

}  // namespace harlowen::test
