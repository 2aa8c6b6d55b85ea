// The sample lines of a CSV export, half a run in each of two lanes: the
// exact "%.4f" and "%.3f" texts are nearly all of an export's work.
#include "extensions/csv_lines.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "comtrade_format/fixed4.h"

CsvLines::CsvLines(const RecordHeader& header, std::vector<std::pair<std::size_t, bool>> columns,
                   TextPieces& out)
    : m_header(header), m_columns(std::move(columns)), m_out(out),
      m_by_rates(rates_give_time(header.rates)), m_clock(header.rates) {}

void CsvLines::take(std::int64_t first, std::int64_t count, std::size_t width, const double* values,
                    const double* stamps) {
  // The clock counts forward from the samples asked before, so the times
  // are taken here, in order, and the lanes only read them.
  m_times.resize(static_cast<std::size_t>(count));
  for (std::int64_t i = 0; i < count; ++i) {
    m_times[static_cast<std::size_t>(i)] =
        m_by_rates ? m_clock.offset_us(first + i) : stamps[i] * m_header.time_multiplier;
  }
  const std::int64_t half = count / 2;
  m_second_lane.run(count >= kCsvTwoLaneSamples, [&](int lane) {
    if (lane == 0) {
      write_lines(0, 0, half, width, values);
    } else {
      write_lines(1, half, count, width, values);
    }
  });
  for (int lane = 0; lane < 2; ++lane) m_out.append(m_text[lane].data(), m_used[lane]);
}

void CsvLines::write_lines(int lane, std::int64_t from, std::int64_t to, std::size_t width,
                           const double* values) {
  std::vector<char>& text = m_text[lane];
  // Room for a line's longest form is checked before each line, not each
  // field: a check per field would cost as much as formatting it.
  const std::size_t line_room = (1 + m_columns.size()) * (kFixed4MaxChars + 1) + 2;
  std::size_t used = 0;
  for (std::int64_t i = from; i < to; ++i) {
    if (text.size() - used < line_room) text.resize(std::max(2 * text.size(), used + line_room));
    char* const line = text.data() + used;
    char* at = line;
    const double time = m_times[static_cast<std::size_t>(i)];
    if (std::isfinite(time)) at += format_fixed3(time, at);
    const double* row = values + static_cast<std::size_t>(i) * width;
    for (const auto& [slot, analog] : m_columns) {
      *at++ = ',';
      const double value = row[slot];
      if (!analog) {
        *at++ = value != 0 ? '1' : '0';
      } else if (std::isfinite(value)) {
        at += format_fixed4(value, at);
      }
    }
    *at++ = '\r';
    *at++ = '\n';
    used += static_cast<std::size_t>(at - line);
  }
  m_used[lane] = used;
}
