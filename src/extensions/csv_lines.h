// The sample lines of a CSV export, written as the samples come.
#ifndef EXTENSIONS_CSV_LINES_H_
#define EXTENSIONS_CSV_LINES_H_

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "comtrade_format/record_header.h"
#include "comtrade_format/sample_sink.h"
#include "comtrade_format/two_lanes.h"
#include "extensions/text_pieces.h"

// Runs of at least this many samples are formatted in two lanes. Handing a
// lane over costs some microseconds, a sample's line about 100 ns.
constexpr std::int64_t kCsvTwoLaneSamples = 1024;

// Appends to `out` a line a sample: the time in µs ("%.3f"), then each of
// `columns` (slot in the run's rows, and whether the channel is analog) as
// "%.4f" or 0/1, comma-separated, ended by CR LF. A non-finite time or value
// leaves its field empty.
class CsvLines : public SampleSink {
 public:
  // The times come from `header`'s rates, or where they give none from the
  // stamps and its time multiplier; `header` must outlive the lines.
  CsvLines(const RecordHeader& header, std::vector<std::pair<std::size_t, bool>> columns, TextPieces& out);

  void take(std::int64_t first, std::int64_t count, std::size_t width, const double* values,
            const double* stamps) override;

 private:
  // Writes the lines of rows [from, to) of the run into lane `lane`'s text.
  void write_lines(int lane, std::int64_t from, std::int64_t to, std::size_t width, const double* values);

  const RecordHeader& m_header;
  std::vector<std::pair<std::size_t, bool>> m_columns;
  TextPieces& m_out;
  bool m_by_rates;
  RateClock m_clock;
  std::vector<double> m_times;  // of the run's samples
  // Each lane's lines of the run, kept from run to run: the first run sizes
  // them to what a half run's lines take.
  std::vector<char> m_text[2];
  std::size_t m_used[2] = {0, 0};
  comtrade_detail::SecondLane m_second_lane;
};

#endif  // EXTENSIONS_CSV_LINES_H_
