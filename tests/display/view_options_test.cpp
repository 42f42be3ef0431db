#include "display/view_options.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

struct FontStepCase {
    int points;
    int delta;
    int expected;
};

class NextFontSizeTest : public ::testing::TestWithParam<FontStepCase> {};

TEST_P(NextFontSizeTest, StepsWithinBounds) {
    const FontStepCase& c = GetParam();
    EXPECT_EQ(display::nextFontSize(c.points, c.delta), c.expected)
        << c.points << " points, step " << c.delta;
}

INSTANTIATE_TEST_SUITE_P(
    Steps, NextFontSizeTest,
    ::testing::Values(FontStepCase{10, 1, 11}, FontStepCase{10, -1, 9}, FontStepCase{2, -1, 1},
                      FontStepCase{1, -1, 1}, FontStepCase{1, 1, 2}, FontStepCase{399, 1, 400},
                      FontStepCase{400, 1, 400}, FontStepCase{400, -1, 399},
                      // A size outside the bounds, as a pane might report it, is brought back in.
                      FontStepCase{0, -1, 1}, FontStepCase{-5, 1, 1}, FontStepCase{1000, -1, 400},
                      FontStepCase{INT_MAX, 1, 400}, FontStepCase{INT_MIN, -1, 1}));

// From the initial 10 points nine decreases reach 1 point, and further ones stay there.
TEST(NextFontSize, NineDecreasesFromTenReachOne) {
    int points = 10;
    for (int i = 0; i < 9; ++i)
        points = display::nextFontSize(points, -1);
    EXPECT_EQ(points, 1);
    EXPECT_EQ(display::nextFontSize(points, -1), 1);
}

}  // namespace
