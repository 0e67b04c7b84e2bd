#include "support/metafile_makers.h"

namespace harlowen::test {

namespace {

void Put16(std::string& s, uint32_t v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void Put32(std::string& s, uint32_t v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}
// COLORREF: red in the low byte.
uint32_t ColorRef(uint32_t rgb) {
  return ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16);
}

// Bytes as little-endian 16-bit words (WMF) or 32-bit words (EMF), the last one padded with 0.
std::vector<uint16_t> Words16(const std::string& bytes) {
  std::vector<uint16_t> words;
  for (size_t i = 0; i < bytes.size(); i += 2) {
    const auto lo = static_cast<uint8_t>(bytes[i]);
    const auto hi = i + 1 < bytes.size() ? static_cast<uint8_t>(bytes[i + 1]) : uint8_t{0};
    words.push_back(static_cast<uint16_t>(lo | hi << 8));
  }
  return words;
}
void AppendWords32(std::vector<uint32_t>& words, const std::string& bytes) {
  for (size_t i = 0; i < bytes.size(); i += 4) {
    uint32_t word = 0;
    for (size_t b = 0; b < 4 && i + b < bytes.size(); ++b)
      word |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[i + b])) << (8 * b);
    words.push_back(word);
  }
}
// Each byte as one UTF-16 unit, `units` of them (cut or padded with 0).
std::string Utf16Units(const std::string& text, size_t units) {
  std::string out;
  for (size_t i = 0; i < units; ++i) Put16(out, i < text.size() ? static_cast<uint8_t>(text[i]) : 0u);
  return out;
}

void WmfRecord(std::string& s, uint16_t function, const std::vector<uint16_t>& params) {
  Put32(s, static_cast<uint32_t>(3 + params.size()));
  Put16(s, function);
  for (uint16_t p : params) Put16(s, p);
}

void EmfRecord(std::string& s, uint32_t type, const std::vector<uint32_t>& params) {
  Put32(s, type);
  Put32(s, static_cast<uint32_t>(8 + 4 * params.size()));
  for (uint32_t p : params) Put32(s, p);
}

// The placeable header and the WMF header before `body`, the records ending in the EOF record.
std::string PlaceableWmf(int width, int height, const std::string& body, uint16_t objects,
                         uint32_t largestRecordWords, int unitsPerInch) {
  std::string header;
  Put16(header, 1);       // in memory
  Put16(header, 9);       // header words
  Put16(header, 0x0300);  // version
  Put32(header, static_cast<uint32_t>((18 + body.size()) / 2));
  Put16(header, objects);
  Put32(header, largestRecordWords);
  Put16(header, 0);

  std::string placeable;
  Put32(placeable, 0x9AC6CDD7);
  Put16(placeable, 0);
  Put16(placeable, 0);
  Put16(placeable, 0);
  Put16(placeable, static_cast<uint16_t>(width));
  Put16(placeable, static_cast<uint16_t>(height));
  Put16(placeable, static_cast<uint16_t>(unitsPerInch));
  Put32(placeable, 0);
  uint16_t checksum = 0;
  for (size_t i = 0; i < 20; i += 2) {
    checksum ^= static_cast<uint16_t>(static_cast<uint8_t>(placeable[i]) |
                                      static_cast<uint8_t>(placeable[i + 1]) << 8);
  }
  Put16(placeable, checksum);
  return placeable + header + body;
}

// The EMF header before `body`, which holds `records` records (the EOF record last) and uses
// `handles` object handles (the reserved 0 among them).
std::string EmfFile(int width, int height, const std::string& body, uint32_t records, uint16_t handles) {
  // 1024 x 768 pixels on 320 x 240 mm: one pixel is 31.25 hundredths of a millimetre.
  const uint32_t frameRight = static_cast<uint32_t>(width * 3125 / 100);
  const uint32_t frameBottom = static_cast<uint32_t>(height * 3125 / 100);
  std::string header;
  Put32(header, 1);
  Put32(header, 88);
  for (uint32_t v : {0u, 0u, static_cast<uint32_t>(width - 1), static_cast<uint32_t>(height - 1)})
    Put32(header, v);
  for (uint32_t v : {0u, 0u, frameRight, frameBottom}) Put32(header, v);
  Put32(header, 0x464D4520);  // " EMF"
  Put32(header, 0x10000);
  Put32(header, static_cast<uint32_t>(88 + body.size()));
  Put32(header, records + 1);
  Put16(header, handles);
  Put16(header, 0);
  Put32(header, 0);  // description
  Put32(header, 0);
  Put32(header, 0);  // palette entries
  Put32(header, 1024);
  Put32(header, 768);
  Put32(header, 320);
  Put32(header, 240);
  return header + body;
}

}  // namespace

std::string MakeWmf(int width, int height, const std::vector<MetaRect>& rects, int unitsPerInch) {
  std::string body;
  WmfRecord(body, 0x020B, {0, 0});  // SetWindowOrg (y, x)
  WmfRecord(body, 0x020C, {static_cast<uint16_t>(height), static_cast<uint16_t>(width)});
  WmfRecord(body, 0x02FA, {5, 0, 0, 0, 0});  // CreatePenIndirect: a null pen, object 0
  WmfRecord(body, 0x012D, {0});               // SelectObject
  for (const MetaRect& r : rects) {
    const uint32_t c = ColorRef(r.rgb);
    // CreateBrushIndirect (solid) as object 1, select it, draw, delete it again.
    WmfRecord(body, 0x02FC, {0, static_cast<uint16_t>(c & 0xFFFF), static_cast<uint16_t>(c >> 16), 0});
    WmfRecord(body, 0x012D, {1});
    WmfRecord(body, 0x041B, {static_cast<uint16_t>(r.bottom), static_cast<uint16_t>(r.right),
                             static_cast<uint16_t>(r.top), static_cast<uint16_t>(r.left)});
    WmfRecord(body, 0x01F0, {1});  // DeleteObject
  }
  WmfRecord(body, 0x0000, {});
  return PlaceableWmf(width, height, body, 2, 8, unitsPerInch);  // the pen's record is the largest
}

std::string MakeWmfText(int width, int height, const std::string& text) {
  std::string body;
  WmfRecord(body, 0x020B, {0, 0});
  WmfRecord(body, 0x020C, {static_cast<uint16_t>(height), static_cast<uint16_t>(width)});
  // CreateFontIndirect: 20 units high, face "Arial", as object 0.
  std::vector<uint16_t> font = {20, 0, 0, 0, 400, 0, 0, 0, 0};
  for (uint16_t w : Words16(std::string("Arial\0\0\0", 8))) font.push_back(w);
  WmfRecord(body, 0x02FB, font);
  WmfRecord(body, 0x012D, {0});
  std::vector<uint16_t> params = {10, 10, static_cast<uint16_t>(text.size()), 0};
  for (uint16_t w : Words16(text)) params.push_back(w);
  WmfRecord(body, 0x0A32, params);  // ExtTextOut: y, x, length, options, the bytes
  WmfRecord(body, 0x0000, {});
  return PlaceableWmf(width, height, body, 1, static_cast<uint32_t>(body.size() / 2), 96);
}

std::string MakeEmfText(int width, int height, const std::string& text, const std::string& face) {
  std::string body;
  // ExtCreateFontIndirectW, handle 1: a LOGFONTW 20 pixels high.
  std::vector<uint32_t> font = {1, static_cast<uint32_t>(-20), 0, 0, 0, 400, 0, 0};
  AppendWords32(font, Utf16Units(face.substr(0, 31), 32));
  EmfRecord(body, 82, font);
  EmfRecord(body, 37, {1});
  // ExtTextOutW: bounds, graphics mode, scales, then the text record with its string at 76.
  const uint32_t chars = static_cast<uint32_t>(text.size());
  const uint32_t padded = (chars * 2 + 3) / 4 * 4;
  std::vector<uint32_t> out = {0, 0, 0, 0, 1, 0x3F800000, 0x3F800000, 10, 30, chars, 76, 0,
                               0, 0, 0, 0, 76 + padded};
  AppendWords32(out, Utf16Units(text, text.size()));
  for (uint32_t i = 0; i < chars; ++i) out.push_back(8);  // advances
  EmfRecord(body, 84, out);
  EmfRecord(body, 14, {0, 16, 20});
  return EmfFile(width, height, body, 4, 2);
}

std::string MakeEmfLines(int width, int height, int64_t lines) {
  std::string body;
  EmfRecord(body, 37, {0x80000007});  // SelectObject: the stock black pen
  EmfRecord(body, 27, {0, 0});        // MoveToEx
  for (int64_t i = 0; i < lines; ++i) {
    EmfRecord(body, 54, {static_cast<uint32_t>((i * 7) % width), static_cast<uint32_t>((i * 13) % height)});
  }
  EmfRecord(body, 14, {0, 16, 20});
  return EmfFile(width, height, body, static_cast<uint32_t>(lines + 3), 1);
}

std::string MakeEmf(int width, int height, const std::vector<MetaRect>& rects) {
  std::string body;
  EmfRecord(body, 37, {0x80000008});  // SelectObject: the stock null pen
  for (const MetaRect& r : rects) {
    EmfRecord(body, 39, {1, 0, ColorRef(r.rgb), 0});  // CreateBrushIndirect, handle 1
    EmfRecord(body, 37, {1});
    // Rectangle: the box's right and bottom edges are inclusive.
    EmfRecord(body, 43, {static_cast<uint32_t>(r.left), static_cast<uint32_t>(r.top),
                         static_cast<uint32_t>(r.right - 1), static_cast<uint32_t>(r.bottom - 1)});
    EmfRecord(body, 40, {1});  // DeleteObject
  }
  EmfRecord(body, 14, {0, 16, 20});  // EOF
  // Handles: the brush and the reserved 0.
  return EmfFile(width, height, body, static_cast<uint32_t>(2 + 4 * rects.size()), 2);
}

}  // namespace harlowen::test
