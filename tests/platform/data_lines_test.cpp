// SPDX-License-Identifier: MIT
#include "data/data_lines.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace nimbo {
namespace {

// Checks a reader that hands out the comma-separated items of several lines one by one, as numbers
// or as texts, and throws std::logic_error when the request does not fit. Each test builds its own
// sample, with blanks around items, an empty line and a comma inside quotes.
DataLines Sample() { return DataLines({"14,0,-3", " \"P\", 14 ,\"l\"", "", "7,\",\""}); }

TEST(DataLinesTest, OneReaderWalksTheItemsFromLineToLine) {
  DataLines data = Sample();
  EXPECT_EQ(data.NextNumber(), 14);
  EXPECT_EQ(data.NextNumber(), 0);
  EXPECT_EQ(data.NextNumber(), -3);
  EXPECT_EQ(data.NextText(), "P");
  EXPECT_EQ(data.NextNumber(), 14);
  EXPECT_EQ(data.NextText(), "l");
  EXPECT_EQ(data.NextNumber(), 7);  // an empty line holds no items
  EXPECT_EQ(data.NextText(), ",");
  EXPECT_THROW(data.NextNumber(), std::logic_error);
}

TEST(DataLinesTest, RestoreToPutsTheReaderOnTheFirstItemOfTheLine) {
  DataLines data = Sample();
  data.NextNumber();
  data.RestoreTo(1);
  EXPECT_EQ(data.NextText(), "P");
  data.RestoreTo(3);
  EXPECT_EQ(data.NextNumber(), 7);
  data.RestoreTo(0);
  EXPECT_EQ(data.NextNumber(), 14);
  // Lines count from 0, so 3 is the last of the four.
  EXPECT_THROW(data.RestoreTo(4), std::logic_error);
  EXPECT_THROW(data.RestoreTo(-1), std::logic_error);
}

TEST(DataLinesTest, ATextWhereANumberStandsIsAFaultInTheData) {
  DataLines data = Sample();
  EXPECT_THROW(data.NextText(), std::logic_error);
  // Sets a known place, wherever the failed read left the reader.
  data.RestoreTo(1);
  EXPECT_THROW(data.NextNumber(), std::logic_error);
}

}  // namespace
}  // namespace nimbo
