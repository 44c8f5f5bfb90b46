#include "file_dialog/name_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

TEST(NameOrder, SortsAsPeopleExpect) {
  std::vector<std::string> names = {"file10", "File2", "file1", "b", "A", "a", "file02",
                                    "x9y10", "x9y9", "file", "_z", "10", "9", ".hidden"};
  std::sort(names.begin(), names.end(), comesBefore);
  EXPECT_EQ(names, (std::vector<std::string>{".hidden", "9", "10", "_z", "A", "a", "b", "file",
                                             "file1", "File2", "file02", "file10", "x9y9",
                                             "x9y10"}));
}

TEST(NameOrder, IsAStrictOrderWithoutTies) {
  const std::vector<std::string> names = {"a", "A", "a1", "a01", "a001", "", "a0", "\xE3\x81\x82"};
  for (const std::string& a : names) {
    EXPECT_FALSE(comesBefore(a, a)) << a;
    for (const std::string& b : names) {
      if (a == b) continue;
      EXPECT_NE(comesBefore(a, b), comesBefore(b, a)) << a << " / " << b;
    }
  }
}

TEST(NameOrder, LongNumbersCompareByValue) {
  EXPECT_TRUE(comesBefore("v99999999999999999999", "v100000000000000000000"));
  EXPECT_TRUE(comesBefore("v2.txt", "v10.txt"));
  EXPECT_TRUE(comesBefore("v10.txt", "v10a.txt"));
}

}  // namespace
