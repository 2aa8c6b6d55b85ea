// The CSV lines of a run written in two lanes must be the lines written in
// one, time and value for value.
#include "extensions/csv_lines.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// The whole text of `samples` samples handed on in runs of `run`.
std::string csv_text(const RecordHeader& header, std::int64_t samples, std::int64_t run) {
  constexpr std::size_t kWidth = 3;  // two analog channels and a status
  std::vector<double> values;
  std::vector<double> stamps;
  for (std::int64_t n = 0; n < samples; ++n) {
    values.push_back(n % 97 == 0 ? std::numeric_limits<double>::quiet_NaN() : -23.59385 + 0.731 * n);
    values.push_back(std::sin(0.01 * n) * 1e5);
    values.push_back(n / 700 % 2);
    stamps.push_back(n * 208.0 + (n % 3));
  }
  TextPieces out;
  CsvLines lines(header, {{2, false}, {0, true}, {1, true}}, out);
  for (std::int64_t first = 0; first < samples; first += run) {
    lines.take(first, std::min(run, samples - first), kWidth, values.data() + first * kWidth, stamps.data() + first);
  }
  std::vector<SharedText> parts;
  out.move_to(parts);
  std::string text;
  for (const SharedText& part : parts) text += *part;
  return text;
}

TEST(CsvLinesTest, WritesTheSameLinesInTwoLanesAsInOne) {
  RecordHeader by_rates;
  by_rates.rates = {{4800.0, 1500}, {1200.0, 3000}};  // the second rate starts the second lane
  RecordHeader by_stamps;
  by_stamps.rates = {{0.0, 3000}};
  by_stamps.time_multiplier = 1.5;
  for (const RecordHeader* header : {&by_rates, &by_stamps}) {
    const std::string one_lane = csv_text(*header, 3000, kCsvTwoLaneSamples - 1);
    EXPECT_EQ(one_lane, csv_text(*header, 3000, 3000));
    EXPECT_EQ(one_lane, csv_text(*header, 3000, 2 * kCsvTwoLaneSamples + 1));
    EXPECT_EQ(0u, one_lane.find("0.000,0,,0.0000\r\n"));
  }
  EXPECT_NE(std::string::npos, csv_text(by_rates, 3000, 3000).find("\r\n312291.667,0,"));  // sample 1499
}

}  // namespace
