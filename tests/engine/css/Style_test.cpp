// Declaration blocks: storing, precedence, merging, the keyword and shorthand tables.
#include <gtest/gtest.h>

#include "Quillon.StringId.h"
#include "Quillon.Style.h"
#include "StyleDump.h"

using styletest::DumpOf;

namespace {

struct BlockCase {
  const char* block;
  const char* stored;
};

TEST(Style, SmokeParse)
{
  EXPECT_EQ(DumpOf("color: red; margin: 1px 2px 3px"),
            "color=rgba(255,0,0,255); margin-top=1px; margin-right=2px; margin-bottom=3px; margin-left=2px");
}

}  // namespace
