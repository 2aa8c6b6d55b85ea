// A window of chosen channels as a CSV file or a combined .cff.
#include "extensions/export_record.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "extensions/analysis_record.h"
#include "extensions/cff_slice.h"
#include "extensions/csv_lines.h"
#include "extensions/download_name.h"
#include "extensions/channel_selectors.h"
#include "extensions/extension_request.h"
#include "extensions/text_pieces.h"
#include "extensions/waveform.h"
#include "restfulserver/gbk_texts.h"
#include "restfulserver/request.h"

// Error text given with result 0 when "format" is neither "csv" nor "cff".
const char kTextFormatOutOfRange[] = "format out of range";

namespace {

// A CSV field: quoted when it holds a comma, a quote or a line end.
void append_csv_field(std::string& out, const std::string& text) {
  // A field with none of comma, quote, CR or LF goes out as it is.
  if (text.find_first_of(",\"\r\n") == std::string::npos) {
    out += text;
    return;
  }
  // Quoted form doubles each quote inside, so the title a"b,c goes out as "a""b,c".
  out += '"';
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

// Strips spaces and tabs from both ends; an all-blank text gives "", e.g. "  kV\t" gives "kV".
std::string trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  // The length runs from the first kept character to the last one, inclusive.
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

// Reads the channel query, the window and the format, then opens the record. The window is clamped
// to the record's samples. A "cff" answer is the record's slice as one file. A "csv" answer is a
// header row followed by one line per sample, built by CsvLines into TextPieces and sent as
// pieces.
Answer answer_export_record(const Json::Value& request, const std::string& typeurl) {
  const auto fail = [&](int result, const char* errorinfo) { return Answer::envelope(result, errorinfo, typeurl); };
  ChannelQuery query;
  if (std::optional<Answer> early = read_channel_query(request, typeurl, query)) return std::move(*early);
  const ChannelRequest& asked = query.asked;
  const std::vector<ChannelSelector>& selectors = query.selectors;
  const std::optional<SampleWindow> window = window_members(request);
  if (!window) return fail(0, kTextWindowOutOfRange);
  const std::string format = string_member(request, "format", "");
  if (format != "csv" && format != "cff") return fail(0, kTextFormatOutOfRange);

  AnalysisRecord opened;
  if (std::optional<Answer> early = open_analysis_record(asked, selectors, false, typeurl, opened)) {
    return std::move(*early);
  }
  ComTrade_format& record = *opened.record;
  if (select_reached(record, opened.reached) < 1) return fail(0, kTextChannelNotFound);
  const cmtr_cfg_info& cfg = record.cfg();
  // A negative sample count counts as none, and both window ends are clamped to it: with 1000
  // samples, a window 900..5000 becomes 900..1000.
  const std::int64_t samples = std::max(cfg.samp_count, 0);
  const std::int64_t first = std::min(window->from, samples);
  const std::int64_t last = std::min(window->to, samples);
  if (format == "cff") {
    std::vector<SharedText> parts = cff_slice(record, first, last);
    // A data file that cannot be read is a record without samples to give.
    if (parts.empty()) return fail(2, kTextNoChannels);
    return Answer::file("Content-Type: application/octet-stream\r\nContent-Disposition: " +
                            download_disposition(asked.fileName, first, last, ".cff") + "\r\n",
                        std::move(parts));
  }

  // The time column comes first, as CsvLines writes each line's time before its values.
  std::string out = "time_us";
  std::vector<std::pair<std::size_t, bool>> columns;
  // Channels not reached get no column, so each title written here pairs with exactly one entry of
  // columns, in the same order.
  for (const std::optional<ChannelRef>& channel : opened.reached) {
    if (!channel) continue;
    const bool analog = channel->kind == ChannelKind::kAnalog;
    std::string title = channel_name(cfg, *channel);
    // An analog title carries its unit in brackets, e.g. a channel Ia in A becomes "Ia[A]".
    if (analog) title += "[" + trimmed(record.header().analogs[channel->position].unit) + "]";
    out += ',';
    append_csv_field(out, title);
    // The slot of this channel in the rows that loadSamples hands to the lines.
    columns.emplace_back(selected_slot(cfg, *channel), analog);
  }
  out += "\r\n";
  TextPieces text;
  // The header row goes in first, so the sample lines follow it in the same pieces.
  text.append(out);
  // The lines keep a reference to the record's header, which lives in `opened` until the answer is
  // built.
  CsvLines lines(record.header(), std::move(columns), text);
  // As for the .cff: a data file that cannot be read leaves no file to give,
  // not a header over no samples.
  if (record.loadSamples({SampleWindow{first, last}}, lines) != 0) return fail(2, kTextNoChannels);

  std::string headers = "Content-Type: text/csv; charset=GBK\r\nContent-Disposition: " +
                        download_disposition(asked.fileName, first, last, ".csv") + "\r\n";
  std::vector<SharedText> parts;
  text.move_to(parts);
  return Answer::file(std::move(headers), std::move(parts));
}

// Serves the request through answer_export_record.
void handler_exportRecord(transport::Connection& nc, const transport::Request& hm, const std::string& name) {
  serve_query(nc, hm, name, answer_export_record, Sending{NonFinite::kNull});
}
