/*
 * Checks the registry that maps names to resource bytes: exact lookup, the exception for an
 * unknown name, and replacement of a name registered twice.
 */
#include <gtest/gtest.h>

#include <string>

#include "Base.Resources.h"

namespace {

TEST(Resources, RegisteredBytesAreFoundByExactNameAndMissingNamesRaise)
{
  // The registry keeps this pointer, so the array must be static. The registered size of 6 leaves
  // out the final zero.
  static const unsigned char logo[] = {'<', 's', 'v', 'g', '/', '>', 0};
  RegisterResource("TEST_LOGO", logo, 6);

  std::span<const uint8_t> bytes;
  ASSERT_TRUE(FindResourceBytes("TEST_LOGO", bytes));
  EXPECT_EQ(bytes.data(), logo);  // not copied
  EXPECT_EQ(bytes.size(), 6u);
  EXPECT_EQ(ResourceText("TEST_LOGO"), "<svg/>");

  EXPECT_FALSE(FindResourceBytes("test_logo", bytes));  // names compare exactly
  // A failed lookup also empties the span filled earlier.
  EXPECT_TRUE(bytes.empty());
  try {
    ResourceBytes("TEST_MISSING");
    FAIL() << "no exception";
  } catch (const EResNotFound& e) {
    EXPECT_STREQ(e.what(), "Resource TEST_MISSING not found");
  }

  // Registering a name again replaces its bytes.
  static const unsigned char other[] = {'x'};
  RegisterResource("TEST_LOGO", other, 1);
  EXPECT_EQ(ResourceText("TEST_LOGO"), "x");
}

}  // namespace
