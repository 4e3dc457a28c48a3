// Where the show sits on a display: the largest whole-number enlargement that
// fits, centred, and the size asked for in a window and in full screen.
#include <gtest/gtest.h>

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

}  // namespace
