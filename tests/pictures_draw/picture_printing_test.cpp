/*
 * Checks how a picture is sized for a page and what the printing calls put on a device. A table
 * drives PrintedSize. The other tests print bitmap records and metafiles into out.pdf in a
 * temporary directory and read the bytes back, counting page objects and looking for the image's
 * width, height and title. TearDown calls Forget on the shared MetafileStore, so nothing one test
 * leaves there reaches the next.
 */
#include "pictures/draw/picture_printing.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QPdfWriter>
#include <QPrinter>
#include <QRegularExpression>

#include "draw_test_util.h"
#include "metafile_test_util.h"
#include "support/metafile_makers.h"
#include "support/temp_dir.h"

namespace harlowen {
namespace {

struct SizeCase {
  const char* name;
  QSize picture, page;
  double ratioX, ratioY;
  bool fit;
  QSize expected;
};

TEST(PrintedSize, Table) {
  // Uneven resolutions: 600 x 6 by 400 x 3 is 3600 x 1200, the factor is min(4800/3600, 6600/1200)
  // = 1.333, giving 4800 x 1600. A small picture of 60 x 40 is enlarged the same way to 4800 x
  // 3200. A zero side gives an empty size.
  const SizeCase cases[] = {
      // A printer of 6 times the screen's resolution: min(4800/3600, 6600/2400) = 1.333.
      {"fit to page", {600, 400}, {4800, 6600}, 6, 6, true, {4800, 3200}},
      {"actual size", {600, 400}, {4800, 6600}, 6, 6, false, {3600, 2400}},
      {"fit enlarges a small picture", {60, 40}, {4800, 6600}, 6, 6, true, {4800, 3200}},
      {"uneven resolutions", {600, 400}, {4800, 6600}, 6, 3, true, {4800, 1600}},
      {"height decides", {400, 600}, {4800, 4800}, 6, 6, true, {3200, 4800}},
      {"zero size", {0, 400}, {4800, 6600}, 6, 6, true, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PrintedSize(c.picture, c.page, c.ratioX, c.ratioY, c.fit), c.expected) << c.name;
  }
}

class PrintToPdfTest : public ::testing::Test {
 protected:
  void TearDown() override { MetafileStore::Instance().Forget(); }
  std::string PdfPath() const { return dir.File("out.pdf"); }
  QByteArray Pdf() const {
    QFile f(QString::fromStdString(PdfPath()));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  static int Pages(const QByteArray& pdf) {
    // Counts page objects. The [^s] keeps the /Type /Pages tree node out of the count, and an
    // empty array counts zero.
    return static_cast<int>(
        QString::fromLatin1(pdf).count(QRegularExpression(QStringLiteral("/Type\\s*/Page[^s]"))));
  }
  // How a PDF writes its title.
  static QByteArray Utf16Be(const char* text) {
    // A zero byte before each character gives big-endian UTF-16, which holds only for ASCII text
    // such as the title checked here.
    QByteArray out;
    for (const char* p = text; *p != 0; ++p) {
      out.append('\0');
      out.append(*p);
    }
    return out;
  }
  static PrintRequest Request(int copies) {
    PrintRequest r;
    r.copies = copies;
    r.screenDpiX = r.screenDpiY = 100;
    return r;
  }
  test::TempDir dir;
};

TEST_F(PrintToPdfTest, RecordOnePagePerCopy) {
  const PictureRecord photo =
      test::MakeRecord24(600, 400, [](uint32_t x, uint32_t y) { return x << 10 | y; });
  // Both rounds write the same out.pdf, so each count sees only that round's pages.
  for (int copies : {1, 3}) {
    {
      // The writer is destroyed at the end of this scope, before the file is read back.
      QPdfWriter pdf(QString::fromStdString(PdfPath()));
      pdf.setResolution(600);
      EXPECT_EQ(PrintPictureOnDevice(pdf, photo, Request(copies)), kPrintDone);
    }
    const QByteArray bytes = Pdf();
    EXPECT_EQ(Pages(bytes), copies);
    // The whole bitmap goes to the page.
    EXPECT_TRUE(bytes.contains("/Width 600")) << copies;
    EXPECT_TRUE(bytes.contains("/Height 400")) << copies;
    EXPECT_TRUE(bytes.contains(Utf16Be("Graphics Image"))) << "document title";
  }
}

TEST_F(PrintToPdfTest, PrinterNamesTheDocumentAndMakesItsCopies) {
  const PictureRecord photo = test::MakeRecord24(60, 40, [](uint32_t, uint32_t) { return 0x808080u; });
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(QString::fromStdString(PdfPath()));
  printer.setCopyCount(2);
  EXPECT_EQ(PrintPictureOnDevice(printer, photo, Request(1)), kPrintDone);
  EXPECT_EQ(printer.docName(), QStringLiteral("Graphics Image"));
  // The request asks for one copy and the printer for two. That means one page where the printer
  // reports making copies itself, and two where it does not.
  EXPECT_EQ(Pages(Pdf()), printer.supportsMultipleCopies() ? 1 : 2);
}

TEST_F(PrintToPdfTest, RecordWithoutAPictureIsRefused) {
  PictureRecord empty;  // what a failed background load leaves
  PictureRecord freed = test::MakeRecord24(60, 40, [](uint32_t, uint32_t) { return 0u; });
  freed.FreePixels();
  PictureRecord zeroWide = test::MakeRecord24(60, 40, [](uint32_t, uint32_t) { return 0u; });
  zeroWide.outputWidth = 0;
  // A default record, one whose pixels were freed and one with zero output width must each be
  // refused.
  for (const PictureRecord* r : {&empty, &freed, &zeroWide}) {
    QPdfWriter pdf(QString::fromStdString(PdfPath()));
    EXPECT_EQ(PrintPictureOnDevice(pdf, *r, Request(1)), kPrintNothingToPrint);
  }
  // No page reaches the file. A missing file reads as empty and also counts zero.
  EXPECT_EQ(Pages(Pdf()), 0);
}

TEST_F(PrintToPdfTest, MetafilePagesPerCopy) {
  // Metafiles go through the converter set here, so this test needs the real one.
  MetafileStore::Instance().SetConverterPath(QString::fromUtf8(test::kRealConverter));
  const std::vector<test::MetaRect> rects = {{0, 0, 200, 100, 0xFF0000}};
  dir.Write("a.emf", test::MakeEmf(200, 100, rects));
  dir.Write("bad.wmf", "not a metafile");
  {
    QPdfWriter pdf(QString::fromStdString(PdfPath()));
    EXPECT_EQ(PrintMetafileOnDevice(pdf, QString::fromStdString(dir.File("a.emf")), Request(2)),
              kPrintDone);
  }
  EXPECT_EQ(Pages(Pdf()), 2);
  // Removed so that the failed print below cannot be counted against the first file's two pages.
  QFile::remove(QString::fromStdString(PdfPath()));
  {
    QPdfWriter pdf(QString::fromStdString(PdfPath()));
    EXPECT_EQ(PrintMetafileOnDevice(pdf, QString::fromStdString(dir.File("bad.wmf")), Request(2)),
              kPrintNothingToPrint);
  }
  EXPECT_EQ(Pages(Pdf()), 0);
}

}  // namespace
}  // namespace harlowen
