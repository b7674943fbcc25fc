#include "infra/json/value_found.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace glimmerfold::infra::json {
namespace {

TEST(DescribeFound, WritesFloatsShortestWithAFractionOrExponent) {
  const std::vector<std::pair<double, std::string>> cases = {
      {144.0, "144.0"}, {-0.0, "-0.0"},       {0.5, "0.5"}, {1e21, "1e21"},
      {1e-7, "1e-7"},   {1.5e300, "1.5e300"}, {0.1, "0.1"}, {-2.25, "-2.25"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(describe_float(value), text) << text;
}

TEST(DescribeFound, EscapesQuotesBackslashesAndControlCharacters) {
  EXPECT_EQ(describe_string(std::string("a\"b\\c\n\t\r\x01\0d\xc3\xa9", 13)),
            "string \"a\\\"b\\\\c\\n\\t\\r\\u{1}\\0d\xc3\xa9\"");
}

}  // namespace
}  // namespace glimmerfold::infra::json
