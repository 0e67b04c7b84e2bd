/*
 * Paints picture records through PaintPictureView onto test surfaces and checks single pixels and
 * colour counts against positions worked out by hand. Each picture's pixels hold either their own
 * source position or a known colour, so one sample shows which source pixel landed where. A
 * PictureView carries the flags, zoom, scroll, one-shot centre and clear requests, and a cache of
 * the last scaled image. Painting writes back clamped scroll values, clears the requests and may
 * fill the cache, which later tests inspect to see whether a repaint scaled again.
 * WrapPictureRecord and PrepareViewCopy are checked for sharing the record's memory rather than
 * copying it.
 */
#include "pictures/draw/picture_view.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "draw_test_util.h"

namespace harlowen {
namespace {

using test::CountColour;
using test::MakeRecord24;
using test::MakeRecord8;
using test::Rgb;
using test::Surface;

constexpr uint32_t kRed = 0xFF0000;
constexpr uint32_t kGreen = 0x00FF00;
constexpr uint32_t kBlue = 0x0000FF;
constexpr uint32_t kWhite = 0xFFFFFF;

// Each pixel tells where it came from: x in the high bits, y in the low ten.
uint32_t Where(uint32_t x, uint32_t y) { return x << 10 | y; }

// Paints into a fresh surface of the control's size. The view is passed by reference because
// painting updates its scroll, its requests and its cache.
QImage Paint(PictureView& view, const PictureRecord* record, QSize size = QSize(400, 300)) {
  QImage surface = Surface(size.width(), size.height());
  QPainter painter(&surface);
  PaintPictureView(painter, size, view, record);
  return surface;
}

PictureView ViewWith(uint32_t flags) {
  PictureView view;
  view.flags = flags;
  // A blue background keeps what the control fills itself apart from the picture and from the
  // surface's untouched black.
  view.background = QColor::fromRgb(kBlue);
  return view;
}

TEST(PaintPictureView, BackgroundOnlyOutsideTheDestination) {
  // Fit, limit and centre: a 200 x 100 picture stays 200 x 100, at (100, 100).
  const PictureRecord red = MakeRecord24(200, 100, [](uint32_t, uint32_t) { return kRed; });
  PictureView view = ViewWith(56);
  const QImage out = Paint(view, &red);
  // Centred in 400 x 300, the picture runs from x = (400-200)/2 = 100 to 299 and from y = 100 to
  // 199. The probes below sit just inside and just outside those edges.
  EXPECT_EQ(CountColour(out, kRed), 200 * 100);
  EXPECT_EQ(CountColour(out, kBlue), 400 * 300 - 200 * 100);
  EXPECT_EQ(Rgb(out, 100, 100), kRed);
  EXPECT_EQ(Rgb(out, 299, 199), kRed);
  EXPECT_EQ(Rgb(out, 99, 100), kBlue);
  EXPECT_EQ(Rgb(out, 300, 199), kBlue);
  EXPECT_EQ(Rgb(out, 100, 200), kBlue);
}

TEST(PaintPictureView, FitAndCentre) {
  // Fit and centre without the limit: 401 x 199 from y = 51 (the control clips the last column).
  const PictureRecord red = MakeRecord24(200, 100, [](uint32_t, uint32_t) { return kRed; });
  PictureView view = ViewWith(40);
  const QImage out = Paint(view, &red);
  EXPECT_EQ(CountColour(out, kRed), 400 * 199);
  EXPECT_EQ(Rgb(out, 0, 50), kBlue);
  EXPECT_EQ(Rgb(out, 0, 51), kRed);
  EXPECT_EQ(Rgb(out, 399, 249), kRed);
  EXPECT_EQ(Rgb(out, 0, 250), kBlue);
}

TEST(PaintPictureView, CentreRequestScrollsToTheMiddleOnce) {
  // Where packs x above ten bits of y, so 999 columns and 799 rows stay within 24 bits and every
  // sample names its source pixel.
  const PictureRecord big = MakeRecord24(1000, 800, Where);
  PictureView view = ViewWith(48);  // centre and limit, no fit
  view.centreRequested = true;
  QImage out = Paint(view, &big);
  EXPECT_FALSE(view.centreRequested);
  // Centring scrolls by half the overhang: (1000-400)/2 = 300 and (800-300)/2 = 250.
  EXPECT_EQ(view.scrollX, 300);
  EXPECT_EQ(view.scrollY, 250);
  EXPECT_EQ(Rgb(out, 0, 0), Where(300, 250));
  EXPECT_EQ(Rgb(out, 399, 299), Where(699, 549));

  // With fit among the flags the request is only cleared.
  PictureView fitted = ViewWith(56);
  fitted.centreRequested = true;
  Paint(fitted, &big);
  EXPECT_FALSE(fitted.centreRequested);
  EXPECT_EQ(fitted.scrollX, 0);
  EXPECT_EQ(fitted.scrollY, 0);
}

TEST(PaintPictureView, ScrollIsClampedToTheZoomedPicture) {
  const PictureRecord big = MakeRecord24(1000, 800, Where);
  PictureView view = ViewWith(32);
  view.zoom = 2;
  view.scrollX = 5000;
  view.scrollY = 5000;
  QImage out = Paint(view, &big);
  // At zoom 2 the picture is 2000 x 1600, so the scroll can reach at most 2000-400 = 1600 and
  // 1600-300 = 1300, which is source column 800 and row 650.
  EXPECT_EQ(view.scrollX, 1600);
  EXPECT_EQ(view.scrollY, 1300);
  // Source columns 800..999 and rows 650..799, doubled (2 x 199 + 1 wide), centred by one.
  EXPECT_EQ(Rgb(out, 0, 0), kBlue);
  EXPECT_EQ(Rgb(out, 1, 1), Where(800, 650));
  EXPECT_EQ(Rgb(out, 2, 2), Where(800, 650));
  EXPECT_EQ(Rgb(out, 399, 299), Where(999, 799));

  view.scrollX = -7;
  view.scrollY = -7;
  out = Paint(view, &big);
  // A negative scroll clamps to zero. Each source pixel is then doubled from (0, 0), so the last
  // output column 399 reads source column 199.
  EXPECT_EQ(view.scrollX, 0);
  EXPECT_EQ(view.scrollY, 0);
  EXPECT_EQ(Rgb(out, 0, 0), Where(0, 0));
  EXPECT_EQ(Rgb(out, 1, 1), Where(0, 0));
  EXPECT_EQ(Rgb(out, 399, 299), Where(199, 149));
}

TEST(PaintPictureView, ZoomBeyondTheViewRepeatsOnlyWhatShows) {
  const PictureRecord big = MakeRecord24(1000, 800, Where);
  PictureView view = ViewWith(0);
  view.zoom = 0;  // taken as 1
  view.scrollX = 10;
  view.scrollY = 20;
  QImage out = Paint(view, &big);
  EXPECT_EQ(Rgb(out, 0, 0), Where(10, 20));
  EXPECT_EQ(Rgb(out, 399, 299), Where(409, 319));

  view.zoom = 8;
  view.scrollX = 800;  // source column 100
  view.scrollY = 0;
  out = Paint(view, &big);
  // Scroll 800 at zoom 8 is source column 800/8 = 100. Each source pixel covers 8 x 8 output
  // pixels, so (163, 243) reads source (100+20, 30).
  EXPECT_EQ(Rgb(out, 0, 0), Where(100, 0));
  EXPECT_EQ(Rgb(out, 7, 7), Where(100, 0));
  EXPECT_EQ(Rgb(out, 8 * 20 + 3, 8 * 30 + 3), Where(120, 30));
  EXPECT_TRUE(view.cache.image.isNull());  // never a copy of the whole zoomed picture
}

struct TransparencyCase {
  const char* name;
  uint32_t flags;
  uint32_t left;  // what shows where the picture has its transparent colour
};

TEST(PaintPictureView, TransparentColour) {
  // Left half the transparent colour (green), right half red; 8-bit as a GIF is.
  PictureRecord gif = MakeRecord8(
      100, 100, [](uint32_t x, uint32_t) { return static_cast<uint8_t>(x < 50 ? 0 : 1); },
      [](uint8_t i) { return i == 0 ? kGreen : kRed; });
  // Green is marked as the transparent colour. Only the left half shows the control's colour,
  // unless kDrawOpaque asks for the colour itself.
  gif.hasTransparent = 1;
  gif.transparentColour = PaletteEntry{0x00, 0xFF, 0x00, 0};
  const TransparencyCase cases[] = {
      {"transparent: the control's colour shows", 0, kBlue},
      {"opaque (1024): the colour itself", kDrawOpaque, kGreen},
  };
  for (const auto& c : cases) {
    PictureView view = ViewWith(c.flags);
    const QImage out = Paint(view, &gif);
    EXPECT_EQ(Rgb(out, 10, 10), c.left) << c.name;
    EXPECT_EQ(Rgb(out, 49, 99), c.left) << c.name;
    EXPECT_EQ(Rgb(out, 50, 0), kRed) << c.name;
    EXPECT_EQ(Rgb(out, 99, 99), kRed) << c.name;
    // Without centring the picture sits at the top left, so x = 100 is already background.
    EXPECT_EQ(Rgb(out, 100, 50), kBlue) << c.name;
    EXPECT_EQ(CountColour(out, 0x000000), 0) << c.name << ": every pixel painted";

    // Zoomed about 8 times (75 columns over 593 pixels) from source column 25: column 50, the
    // first red one, lands near x = 198.
    view.zoom = 8;
    // Scroll 200 at zoom 8 starts at source column 200/8 = 25.
    view.scrollX = 200;
    for (int paint = 0; paint < 2; ++paint) {  // the second from the kept transparent copy
      const QImage zoomed = Paint(view, &gif);
      EXPECT_EQ(Rgb(zoomed, 0, 0), c.left) << c.name;
      EXPECT_EQ(Rgb(zoomed, 190, 299), c.left) << c.name;
      EXPECT_EQ(Rgb(zoomed, 206, 0), kRed) << c.name;
      EXPECT_EQ(Rgb(zoomed, 399, 299), kRed) << c.name;
    }
  }
}

TEST(PaintPictureView, ReducedTransparentPictureShowsNoFringe) {
  // Stripes of red and the transparent green, reduced four times: every output pixel mixes
  // both, and none may carry green into the picture.
  PictureRecord striped = MakeRecord24(
      400, 400, [](uint32_t x, uint32_t) { return (x / 3) % 2 == 0 ? kRed : kGreen; });
  striped.hasTransparent = 1;
  striped.transparentColour = PaletteEntry{0x00, 0xFF, 0x00, 0};
  PictureView view = ViewWith(kDecodeFitStepBack | kDrawCentre);
  const QImage out = Paint(view, &striped, QSize(100, 100));
  int maxGreen = 0;
  int maxRed = 0;
  for (int y = 0; y < 100; ++y) {
    for (int x = 0; x < 100; ++x) {
      maxGreen = std::max(maxGreen, qGreen(out.pixel(x, y)));
      maxRed = std::max(maxRed, qRed(out.pixel(x, y)));
    }
  }
  // Any green at all means a transparent pixel was mixed into the colour. Red above 64 shows that
  // the red stripes still come through.
  EXPECT_EQ(maxGreen, 0);
  EXPECT_GT(maxRed, 64);
}

TEST(PaintPictureView, UndrawableRecordsOnlyServeTheClearRequest) {
  PictureRecord lying = MakeRecord24(10, 10, [](uint32_t, uint32_t) { return kRed; });
  lying.outputHeight = 1000;  // more rows than its pixel block holds
  PictureRecord freed = MakeRecord24(10, 10, [](uint32_t, uint32_t) { return kRed; });
  freed.FreePixels();
  const PictureRecord narrow = MakeRecord24(1, 50, [](uint32_t, uint32_t) { return kRed; });
  const PictureRecord flat = MakeRecord24(50, 1, [](uint32_t, uint32_t) { return kRed; });
  const struct {
    const char* name;
    const PictureRecord* record;
  } cases[] = {{"one pixel wide", &narrow},
               {"one pixel high", &flat},
               {"no record", nullptr},
               {"pixels freed", &freed},
               {"size beyond its pixels", &lying}};
  for (const auto& c : cases) {
    for (bool clear : {false, true}) {
      PictureView view = ViewWith(40);
      view.clearRequested = clear;
      const QImage out = Paint(view, c.record);
      // Painting clears the request whether or not it can draw. With the request the whole control
      // becomes background; without it the black surface is left as it was.
      EXPECT_FALSE(view.clearRequested) << c.name;
      EXPECT_EQ(CountColour(out, clear ? kBlue : 0x000000), 400 * 300) << c.name;
    }
  }
}

TEST(PaintPictureView, EightBitRecordUsesItsColourTable) {
  const uint32_t table[4] = {0x102030, 0xA0B0C0, 0x00FF80, 0xFFFF00};
  const PictureRecord indexed = MakeRecord8(
      100, 60, [](uint32_t x, uint32_t y) { return static_cast<uint8_t>((x / 10 + y / 10) % 4); },
      [&](uint8_t i) { return table[i % 4]; });
  // The 8-bit record is wrapped as an indexed image over its own pixel block, with its table
  // giving the colours.
  const QImage wrapped = WrapPictureRecord(indexed);
  EXPECT_EQ(wrapped.format(), QImage::Format_Indexed8);
  EXPECT_EQ(wrapped.constBits(), indexed.pixels()) << "wrapped without a copy";

  for (uint32_t flags : {0u, uint32_t{kDecodeFitStepBack}}) {
    PictureView view = ViewWith(flags);
    const QImage out = Paint(view, &indexed, QSize(200, 120));
    // Fitted, 100 x 60 doubles to fill 200 x 120, so the block centre (bx*10+5, by*10+5) moves to
    // twice that.
    const int k = flags == 0 ? 1 : 2;  // fitted: doubled
    for (int bx = 0; bx < 10; ++bx) {
      for (int by = 0; by < 6; ++by) {
        EXPECT_EQ(Rgb(out, (bx * 10 + 5) * k, (by * 10 + 5) * k), table[(bx + by) % 4])
            << "flags " << flags << " block " << bx << ", " << by;
      }
    }
  }
}

TEST(PaintPictureView, TrueColourRecordIsWrappedWithoutACopy) {
  const PictureRecord r = MakeRecord24(5, 3, Where);
  const QImage wrapped = WrapPictureRecord(r);
  EXPECT_EQ(wrapped.format(), QImage::Format_BGR888);
  EXPECT_EQ(wrapped.constBits(), r.pixels());
  // Five pixels of three bytes are 15 bytes, padded to 16 per row.
  EXPECT_EQ(wrapped.bytesPerLine(), 16);
  // BGR888 reads the bytes in the record's order. Masking drops the alpha that pixel() adds.
  EXPECT_EQ(wrapped.pixel(4, 2) & 0xFFFFFFu, Where(4, 2));
}

// Red rises across the 640 columns and green down the 480 rows, each from 0 to 255, over a fixed
// blue.
uint32_t Gradient(uint32_t x, uint32_t y) { return (x * 255 / 639) << 16 | (y * 255 / 479) << 8 | 0x40; }

TEST(PaintPictureView, CachedRepaintEqualsTheFirstPaint) {
  PictureRecord photo = MakeRecord24(640, 480, Gradient);
  PictureView view = ViewWith(kDecodeFitStepBack | kDrawCentre);
  const QImage first = Paint(view, &photo, QSize(300, 200));
  ASSERT_FALSE(view.cache.image.isNull());
  // An unchanged cache key after the second paint means the scaled image was reused, not made
  // again.
  const qint64 key = view.cache.image.cacheKey();
  const QImage again = Paint(view, &photo, QSize(300, 200));
  EXPECT_EQ(view.cache.image.cacheKey(), key) << "repaint scaled again";
  EXPECT_EQ(again, first);

  // The same block filled anew (a pool slot reusing it) is not taken from the cache.
  const uint8_t* block = photo.pixels();
  // PreparePixels hands back the same block and no revision is bumped, so the address alone cannot
  // tell the cache that the contents changed.
  ASSERT_TRUE(photo.PreparePixels(size_t{photo.rowStride} * photo.outputHeight));
  ASSERT_EQ(photo.pixels(), block);
  std::fill(photo.pixels(), photo.pixels() + size_t{photo.rowStride} * photo.outputHeight, 0xFF);
  const QImage changed = Paint(view, &photo, QSize(300, 200));
  EXPECT_EQ(Rgb(changed, 150, 100), kWhite);

  // A preview whose rows arrive in place is scaled again once per new rows, not per paint.
  PictureRecord preview = MakeRecord24(640, 480, Gradient);
  PictureView previewView = ViewWith(kDecodeFitStepBack | kDrawCentre);
  EXPECT_EQ(Paint(previewView, &preview, QSize(300, 200)), first);
  const qint64 previewKey = previewView.cache.image.cacheKey();
  Paint(previewView, &preview, QSize(300, 200));
  // A paint without new rows keeps the scaled image. Only the revision bump after filling the rows
  // makes the next paint scale again.
  EXPECT_EQ(previewView.cache.image.cacheKey(), previewKey);
  std::fill(preview.pixels(), preview.pixels() + size_t{preview.rowStride} * preview.outputHeight, 0xFF);
  ++preview.revision;
  EXPECT_EQ(Rgb(Paint(previewView, &preview, QSize(300, 200)), 150, 100), kWhite);
}

TEST(PaintPictureView, CopyScaledAheadPaintsAsTheViewWould) {
  struct Case {
    uint32_t flags;
    QSize control;
    bool copied;
  };
  // Fitting, reducing under the no-enlarge limit and enlarging each scale the picture and so get a
  // copy. Drawing at its own size or into an empty control does not.
  const Case cases[] = {
      {kDecodeFitStepBack | kDrawCentre, QSize(300, 200), true},
      {kDecodeFitStepBack | kDrawNoEnlarge | kDrawCentre, QSize(250, 250), true},
      {kDecodeFitStepBack, QSize(1000, 900), true},          // enlarged
      {kDrawCentre, QSize(300, 200), false},                 // drawn at its own size
      {kDecodeFitStepBack | kDrawCentre, QSize(0, 0), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control.width());
    PictureRecord plain = MakeRecord24(640, 480, Gradient);
    PictureRecord ahead = MakeRecord24(640, 480, Gradient);
    PrepareViewCopy(ahead, c.control, c.flags);
    EXPECT_EQ(ahead.viewCopy != nullptr, c.copied);
    // An empty control has nothing to paint, so there is nothing to compare.
    if (c.control.isEmpty()) continue;
    PictureView plainView = ViewWith(c.flags);
    PictureView aheadView = ViewWith(c.flags);
    EXPECT_EQ(Paint(aheadView, &ahead, c.control), Paint(plainView, &plain, c.control));
    // Where a copy was made, the view's cache must be that very copy, shown by sharing its pixel
    // memory.
    if (c.copied) {
      EXPECT_EQ(aheadView.cache.image.constBits(), reinterpret_cast<const uchar*>(ahead.viewCopy->pixels.data()))
          << "scaled again in the paint";
    }
  }

  // The copy belongs to the pixels it was made from: rows changed in place are scaled anew,
  // and the view's cache keeps the copy alive after the record lets it go.
  PictureRecord photo = MakeRecord24(640, 480, Gradient);
  PrepareViewCopy(photo, QSize(300, 200), kDecodeFitStepBack | kDrawCentre);
  std::fill(photo.pixels(), photo.pixels() + size_t{photo.rowStride} * photo.outputHeight, 0xFF);
  // The revision bump marks the copy as made from the old rows, so the paint must show the new
  // white ones.
  ++photo.revision;
  PictureView view = ViewWith(kDecodeFitStepBack | kDrawCentre);
  EXPECT_EQ(Rgb(Paint(view, &photo, QSize(300, 200)), 150, 100), kWhite);
  PictureRecord fresh = MakeRecord24(640, 480, Gradient);
  PrepareViewCopy(fresh, QSize(300, 200), kDecodeFitStepBack | kDrawCentre);
  PictureView freshView = ViewWith(kDecodeFitStepBack | kDrawCentre);
  Paint(freshView, &fresh, QSize(300, 200));
  const QImage cached = freshView.cache.image.copy();
  // Dropping the record's copy and its pixels must leave the cached image as it was.
  fresh.viewCopy.reset();
  fresh.FreePixels();
  EXPECT_EQ(freshView.cache.image, cached);
}

}  // namespace
}  // namespace harlowen
