/*
 * Checks the caption's exact wording and four-space gap, with zero counts written out.
 */
#include "browse/counts.h"

#include <gtest/gtest.h>

namespace {

TEST(CountsCaption, ExactText) {
    EXPECT_EQ(browse::countsCaption(12, 3), "Total messages: 12    Unread messages: 3");
    EXPECT_EQ(browse::countsCaption(0, 0), "Total messages: 0    Unread messages: 0");
}

}  // namespace
