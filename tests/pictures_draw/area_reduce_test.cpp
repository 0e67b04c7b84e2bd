/*
 * Tests ReduceAreaAverage, which shrinks a picture by averaging the source area under each output
 * pixel. One test traces a one-row image through several input formats. Another compares
 * reductions, the large one split over threads, with a 4 x 4 mean computed here from the record. A
 * third checks that sizes and formats it refuses give a null image.
 */
#include "pictures/draw/area_reduce.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "draw_test_util.h"
#include "pictures/draw/picture_view.h"

namespace harlowen {
namespace {

// Builds a one-row image. For Format_Indexed8 the pixels become the colour table and pixel x takes
// index x; for other formats they are set premultiplied and then converted.
QImage Row(QImage::Format format, const std::vector<QRgb>& pixels) {
  if (format == QImage::Format_Indexed8) {
    QImage indexed(static_cast<int>(pixels.size()), 1, QImage::Format_Indexed8);
    indexed.setColorTable(QList<QRgb>(pixels.begin(), pixels.end()));
    for (size_t x = 0; x < pixels.size(); ++x)
      indexed.setPixel(static_cast<int>(x), 0, static_cast<uint>(x));
    return indexed;
  }
  QImage image(static_cast<int>(pixels.size()), 1, QImage::Format_ARGB32_Premultiplied);
  for (size_t x = 0; x < pixels.size(); ++x) image.setPixel(static_cast<int>(x), 0, pixels[x]);
  return format == QImage::Format_ARGB32_Premultiplied ? image : image.convertToFormat(format);
}

TEST(ReduceAreaAverage, EachOutputPixelIsTheMeanOfTheAreaItCovers) {
  // Three pixels into two: the middle one counts half for each side.
  const std::vector<QRgb> three = {qRgb(0, 30, 90), qRgb(30, 60, 0), qRgb(90, 0, 30)};
  for (QImage::Format format :
       {QImage::Format_BGR888, QImage::Format_RGB32, QImage::Format_Indexed8}) {
    // Every input format comes out as Format_RGB32.
    const QImage out = ReduceAreaAverage(Row(format, three), QSize(2, 1));
    ASSERT_EQ(out.format(), QImage::Format_RGB32) << format;
    EXPECT_EQ(out.pixel(0, 0), qRgb(10, 40, 60)) << format;  // (2 x first + middle) / 3
    // The second pixel mirrors the first: (2 x 90 + 30) / 3 = 70 red, (2 x 0 + 60) / 3 = 20 green,
    // (2 x 30 + 0) / 3 = 20 blue.
    EXPECT_EQ(out.pixel(1, 0), qRgb(70, 20, 20)) << format;
  }
  // Transparent pixels add no colour: half-covered red, premultiplied.
  const QImage out =
      ReduceAreaAverage(Row(QImage::Format_ARGB32_Premultiplied, {qRgba(255, 0, 0, 255), 0u}),
                        QSize(1, 1));
  // Red at 255 averaged with a fully transparent pixel is 127.5, which rounds to 128 in both red
  // and alpha.
  EXPECT_EQ(out.pixel(0, 0), qRgba(128, 0, 0, 128));
}

TEST(ReduceAreaAverageThreads, AgreesWithAveragingInBlocks) {
  // An exact factor of 4 both ways: every output pixel is a plain 4 x 4 mean. The large
  // picture is reduced in bands on several threads.
  for (const QSize size : {QSize(64, 48), QSize(2400, 1800)}) {
    // Blue holds (x * y) mod 256 and green holds (x * 7 + y * 3) mod 256. Red stays zero, so only
    // those two channels are compared.
    const PictureRecord r = test::MakeRecord24(
        static_cast<uint32_t>(size.width()), static_cast<uint32_t>(size.height()),
        [](uint32_t x, uint32_t y) { return (x * 7 + y * 3) % 256 << 8 | (x * y) % 256; });
    const QImage out = ReduceAreaAverage(WrapPictureRecord(r), size / 4);
    ASSERT_EQ(out.size(), size / 4);
    int wrong = 0;
    for (int y = 0; y < out.height(); ++y) {
      const auto* line = reinterpret_cast<const QRgb*>(out.constScanLine(y));
      for (int x = 0; x < out.width(); ++x) {
        int g = 0, b = 0;
        for (int j = 0; j < 4; ++j) {
          // MakeRecord24 stores blue, green, red per pixel, so 12 bytes span four pixels and
          // offsets 0 and 1 are blue and green.
          const uint8_t* row = r.Row(static_cast<uint32_t>(4 * y + j)) + 12 * x;
          for (int i = 0; i < 4; ++i) {
            b += row[3 * i];
            g += row[3 * i + 1];
          }
        }
        // Adding 8 before dividing by 16 rounds the sum of sixteen values to nearest. A mismatch
        // in either channel counts the pixel once.
        wrong += qGreen(line[x]) != (g + 8) / 16 || qBlue(line[x]) != (b + 8) / 16;
      }
    }
    EXPECT_EQ(wrong, 0) << size.width() << " x " << size.height();
  }
}

TEST(ReduceAreaAverage, RefusesWhatItCannotReduce) {
  const QImage small(4, 4, QImage::Format_RGB32);
  // An output larger than the input, a zero dimension and a one-bit format each give a null image.
  EXPECT_TRUE(ReduceAreaAverage(small, QSize(5, 4)).isNull());
  EXPECT_TRUE(ReduceAreaAverage(small, QSize(0, 4)).isNull());
  EXPECT_TRUE(ReduceAreaAverage(QImage(4, 4, QImage::Format_Mono), QSize(2, 2)).isNull());
}

}  // namespace
}  // namespace harlowen
