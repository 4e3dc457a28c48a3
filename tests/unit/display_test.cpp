// Where the show sits on a display: the largest whole-number enlargement that
// fits, centred, the size asked for in a window and in full screen, and the
// enlarged copy of the picture.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "demo/display.h"

namespace {

TEST(Placement, LargestWholeScaleCentred) {
  struct Case {
    VideoMode show, display;
    Placement expected;
  };
  const Case cases[] = {
      {{320, 200}, {3840, 2160}, {10, 320, 80}},  // the height limits
      {{640, 480}, {3840, 2160}, {4, 640, 120}},
      {{1280, 720}, {3840, 2160}, {3, 0, 0}},    // fills it exactly
      {{640, 480}, {1920, 1080}, {2, 320, 60}},
      {{320, 200}, {1280, 1024}, {4, 0, 112}},   // the width limits
      {{640, 480}, {1366, 768}, {1, 363, 144}},  // odd margin: the extra pixel right
      {{640, 480}, {640, 480}, {1, 0, 0}},       // a window
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.show.w << "x" << c.show.h << " on " << c.display.w
                                    << "x" << c.display.h);
    EXPECT_EQ(place_show(c.show, c.display), c.expected);
  }
  // A display smaller than the show: scale 0, which the caller refuses.
  EXPECT_EQ(place_show({1280, 720}, {1024, 768}).scale, 0);
}

TEST(DisplaySize, DesktopInFullScreenOnlyWhenTheShowFits) {
  constexpr VideoMode show{640, 480};
  EXPECT_EQ(display_size(show, {3840, 2160}, false).w, 640);
  EXPECT_EQ(display_size(show, {3840, 2160}, true).w, 3840);
  EXPECT_EQ(display_size(show, {3840, 2160}, true).h, 2160);
  // Unknown (0 x 0) or too small: the show's own size, as SDL then decides.
  EXPECT_EQ(display_size(show, {0, 0}, true).w, 640);
  EXPECT_EQ(display_size(show, {800, 400}, true).h, 480);
}

// A 3 x 2 picture in rows of 4 (the padding byte must not be copied), onto a
// display of its own pitch one pixel in from the corner: every display pixel
// in the box is the picture pixel it enlarges, every one outside untouched.
TEST(EnlargePicture, EachPixelBecomesASquareAndNothingElseIsWritten) {
  constexpr VideoMode size{3, 2};
  std::vector<uint8_t> picture{1, 2, 3, 0xEE, 4, 5, 6, 0xEE};
  for (const int scale : {1, 2, 3, 5}) {
    SCOPED_TRACE(scale);
    const int pitch = size.w * scale + 3;
    const int rows = size.h * scale + 2;
    std::vector<uint8_t> display(static_cast<std::size_t>(pitch * rows), 0xAA);
    enlarge_picture({picture.data(), 4}, size, scale, {display.data() + pitch + 1, pitch});
    for (int y = 0; y < rows; ++y) {
      for (int x = 0; x < pitch; ++x) {
        const int px = x - 1, py = y - 1;
        const bool inside = px >= 0 && py >= 0 && px < size.w * scale && py < size.h * scale;
        const uint8_t expected = inside ? picture[(py / scale) * 4 + px / scale] : 0xAA;
        ASSERT_EQ(display[y * pitch + x], expected) << "at " << x << "," << y;
      }
    }
  }
}

}  // namespace
