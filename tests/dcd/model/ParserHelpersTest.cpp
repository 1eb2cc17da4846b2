// Number texts of the DCD language read as the classic stream extraction
// reads them, the short decimals that are read without a stream included.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "DCD_ParserClasses_src/ParserHelpers.h"

namespace {

using DCDParser::ReadWholeNumber;
using DCDParser::StreamReadsWholeNumber;

// Takes the stream's result as the reference instead of fixed expected values. The function
// returns void because ASSERT_EQ needs that, and a failed assertion leaves only this call, so the
// remaining texts are still tried.
template <typename T>
void ExpectReadAsTheStreamDoes(const std::string& text) {
  T expected{};
  T read{};
  const bool streamRead = StreamReadsWholeNumber(text, expected);
  ASSERT_EQ(ReadWholeNumber(text.c_str(), read), streamRead) << text;
  // For a refused text only the refusal has to agree; the values left behind are not compared.
  if (!streamRead) return;
  // Bit for bit, so that a negative zero is told apart.
  EXPECT_EQ(std::memcmp(&read, &expected, sizeof(T)), 0) << text << ": " << read << " != " << expected;
}

TEST(ReadWholeNumber, ReadsEveryTextAsTheStreamDoes) {
  // The long whole numbers sit at the limits of exact storage: 9007199254740992 is 2 to the power
  // of 53 for double, and 16777216 is 2 to the power of 24 for float. One more than each has to be
  // rounded.
  const std::vector<std::string> texts = {"0",
                                          "-0",
                                          "1.",
                                          ".5",
                                          "-.5",
                                          "0.1",
                                          "0.3",
                                          "-10.0",
                                          "007.25",
                                          "3.14159",
                                          "1e5",
                                          "1.5e-3",
                                          "9007199254740992",
                                          "9007199254740993",
                                          "123456789012345.678",
                                          "16777216",
                                          "16777217",
                                          "0.1234567890123456789012",
                                          "1.0000000000000000000000001",
                                          "",
                                          ".",
                                          "-",
                                          "1.5.2",
                                          "1,5",
                                          " 1",
                                          "1 ",
                                          "+1",
                                          "0x10",
                                          "1.5f",
                                          "12abc",
                                          "1e999"};
  for (const std::string& text : texts) {
    ExpectReadAsTheStreamDoes<double>(text);
    ExpectReadAsTheStreamDoes<float>(text);
  }
}

TEST(ReadWholeNumber, ReadsRandomDecimalsAsTheStreamDoes) {
  // The fixed seed yields the same texts in each run, so a failure can be repeated.
  std::mt19937 random(84);
  for (int i = 0; i < 20000; ++i) {
    std::string text = random() % 4 == 0 ? "-" : "";
    const int whole = static_cast<int>(random() % 18);
    // Ranges from -1 to 30: -1 writes no point at all, and 0 writes a point with nothing after it.
    // With no whole digits either, texts such as "-" or "." arise, which both readers must treat
    // alike.
    const int decimals = static_cast<int>(random() % 32) - 1;
    for (int d = 0; d < whole; ++d) text += static_cast<char>('0' + random() % 10);
    if (decimals >= 0) {
      text += '.';
      for (int d = 0; d < decimals; ++d) text += static_cast<char>('0' + random() % 10);
    }
    ExpectReadAsTheStreamDoes<double>(text);
    ExpectReadAsTheStreamDoes<float>(text);
  }
}

}  // namespace
