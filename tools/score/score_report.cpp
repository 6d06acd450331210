/*
 * Formats a score_result as a table, as JSON or as plot rows, without changing it. Text is built
 * piece by piece with append, and append_counts gives the totals, the DF entries and the band
 * entries of the JSON the same fields. The table closes with the short form of format_json, so a
 * change to that function shows in both outputs.
 */
#include "score/score_report.h"

#include <cinttypes>
#include <cstdio>

namespace trevanix::score {

namespace {

// Gives "-" when there is nothing to divide by, so an empty group does not read as 0 %. One of
// three gives "33.3".
std::string percent(uint64_t part, uint64_t whole) {
  if (whole == 0) return "-";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", 100.0 * static_cast<double>(part) / static_cast<double>(whole));
  return buf;
}

// One call adds at most 511 characters and cuts off the rest, so long text has to be split over
// several calls. The values go straight to snprintf and must fit the format's types; strings are
// passed as c_str().
void append(std::string &out, const char *format, auto... values) {
  char buf[512];
  std::snprintf(buf, sizeof buf, format, values...);
  out += buf;
}

// Band -2 at 3 dB reads "-6 .. -3": the lower edge belongs to the band, the upper one to the next.
std::string band_label(const score_result &r, int band) {
  if (band == unlevelled_band) return "no level";
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.4g .. %.4g", band * r.band_db, (band + 1) * r.band_db);
  return buf;
}

// Writes neither braces nor a comma at either end, so callers can put their own keys before or
// after the counts.
void append_counts(std::string &out, const tally &t) {
  append(out,
         "\"sent\":%" PRIu64 ",\"found\":%" PRIu64 ",\"missed\":%" PRIu64 ",\"false\":%" PRIu64
         ",\"false_as_sent\":%" PRIu64 ",\"false_overlap\":%" PRIu64 ",\"repaired\":%" PRIu64 ",\"duplicates\":%" PRIu64 ",\"clean_sent\":%" PRIu64
         ",\"clean_found\":%" PRIu64,
         t.sent, t.found, t.missed(), t.false_frames, t.false_as_sent, t.false_overlap, t.repaired, t.duplicates, t.clean_sent,
         t.clean_found);
}

}  // namespace

std::string format_table(const score_result &r) {
  std::string out;
  append(out, "%" PRIu64 " frames sent, %" PRIu64 " delivered; matched by hex within %" PRIu64 " samples\n\n",
         r.all.sent, r.delivered, r.tolerance);
  append(out, "%-8s %8s %8s %8s %8s %8s %8s %8s\n", "", "sent", "found", "missed", "false", "repaired", "dup",
         "found%");
  // A DF that occurs only among false deliveries still gets a row, with 0 sent and "-" as its
  // percentage.
  auto row = [&](const std::string &name, const tally &t) {
    append(out, "%-8s %8" PRIu64 " %8" PRIu64 " %8" PRIu64 " %8" PRIu64 " %8" PRIu64 " %8" PRIu64 " %8s\n",
           name.c_str(), t.sent, t.found, t.missed(), t.false_frames, t.repaired, t.duplicates,
           percent(t.found, t.sent).c_str());
  };
  for (const auto &[df, t] : r.by_df) row("DF " + std::to_string(df), t);
  row("all", r.all);

  out += "\n";
  append(out, "%-18s %8s %8s %8s   %8s %8s %8s\n", "level dBFS", "sent", "found", "found%", "clean", "found",
         "found%");
  // The map runs from the lowest level up, and the large key of unlevelled_band puts "no level"
  // after the ordinary bands.
  for (const auto &[band, t] : r.by_band) {
    append(out, "%-18s %8" PRIu64 " %8" PRIu64 " %8s   %8" PRIu64 " %8" PRIu64 " %8s\n", band_label(r, band).c_str(),
           t.sent, t.found, percent(t.found, t.sent).c_str(), t.clean_sent, t.clean_found,
           percent(t.clean_found, t.clean_sent).c_str());
  }
  out += "(clean: sent without injected errors and without overlapping another transmission)\n\n";
  if (r.all.false_frames > 0)
    append(out,
           "false: of %" PRIu64 " false frames, %" PRIu64 " are a sent frame's injected errors delivered unrepaired, %" PRIu64
           " lie on a sent frame garbled by an overlapping transmission\n",
           r.all.false_frames, r.all.false_as_sent, r.all.false_overlap);
  // The clean part is measured against clean frames found, not clean frames sent, because a missed
  // frame has no timestamp to compare.
  append(out,
         "timestamps: %" PRIu64 " of %" PRIu64 " found frames (%" PRIu64 " of %" PRIu64
         " clean ones) exactly on the expected sample, largest difference %" PRIu64 " samples\n",
         r.exact_timestamps, r.all.found, r.clean_exact, r.all.clean_found, r.largest_offset);
  out += format_json(r, false);
  return out;
}

// Ends with a newline in both forms, so callers add none.
std::string format_json(const score_result &r, bool detail) {
  std::string out = "{";
  append_counts(out, r.all);
  append(out,
         ",\"delivered\":%" PRIu64 ",\"exact_timestamps\":%" PRIu64 ",\"clean_exact\":%" PRIu64
         ",\"largest_offset\":%" PRIu64 ",\"tolerance\":%" PRIu64,
         r.delivered, r.exact_timestamps, r.clean_exact, r.largest_offset, r.tolerance);
  if (detail) {
    out += ",\"by_df\":{";
    bool first = true;
    for (const auto &[df, t] : r.by_df) {
      // JSON keys must be strings, hence the quotes around the DF number.
      append(out, "%s\"%u\":{", first ? "" : ",", df);
      append_counts(out, t);
      out += "}";
      first = false;
    }
    out += "},\"by_band\":[";
    // Reset for the second list; otherwise its first entry would begin with a comma.
    first = true;
    for (const auto &[band, t] : r.by_band) {
      out += first ? "{" : ",{";
      if (band == unlevelled_band)
        out += "\"from\":null,\"to\":null,";
      else
        append(out, "\"from\":%.6g,\"to\":%.6g,", band * r.band_db, (band + 1) * r.band_db);
      append_counts(out, t);
      out += "}";
      first = false;
    }
    out += "]";
  }
  out += "}\n";
  return out;
}

// Leaves out frames without a level, as they have no place on the axis. The result is empty when
// no band remains, which write_plot takes as nothing to draw.
std::string plot_data(const score_result &r) {
  std::string out;
  for (const auto &[band, t] : r.by_band) {
    if (band == unlevelled_band || t.sent == 0) continue;
    // gnuplot leaves a NaN point out.
    char clean[32] = "NaN";
    // A band with no clean frames keeps "NaN", which avoids a division by zero and still fills the
    // third column.
    if (t.clean_sent)
      std::snprintf(clean, sizeof clean, "%.6f", static_cast<double>(t.clean_found) / static_cast<double>(t.clean_sent));
    // The point sits in the middle of its band: band -2 at 3 dB is drawn at -1.5 * 3 = -4.5.
    append(out, "%.6g %.6f %s %" PRIu64 "\n", (band + 0.5) * r.band_db,
           static_cast<double>(t.found) / static_cast<double>(t.sent), clean, t.sent);
  }
  return out;
}

}  // namespace trevanix::score
