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

  std::string header;
  Put16(header, 1);       // in memory
  Put16(header, 9);       // header words
  Put16(header, 0x0300);  // version
  Put32(header, static_cast<uint32_t>((18 + body.size()) / 2));
  Put16(header, 2);  // objects
  Put32(header, 8);  // largest record, words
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

std::string MakeEmf(int width, int height, const std::vector<MetaRect>& rects) {
  std::string body;
  uint32_t records = 1;
  EmfRecord(body, 37, {0x80000008});  // SelectObject: the stock null pen
  ++records;
  for (const MetaRect& r : rects) {
    EmfRecord(body, 39, {1, 0, ColorRef(r.rgb), 0});  // CreateBrushIndirect, handle 1
    EmfRecord(body, 37, {1});
    // Rectangle: the box's right and bottom edges are inclusive.
    EmfRecord(body, 43, {static_cast<uint32_t>(r.left), static_cast<uint32_t>(r.top),
                         static_cast<uint32_t>(r.right - 1), static_cast<uint32_t>(r.bottom - 1)});
    EmfRecord(body, 40, {1});  // DeleteObject
    records += 4;
  }
  EmfRecord(body, 14, {0, 16, 20});  // EOF
  ++records;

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
  Put32(header, records);
  Put16(header, 2);  // handles: the brush and the reserved 0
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

}  // namespace harlowen::test
