// The command lines of decode, synth and score: any words, any order. A
// parser either throws usage_error or returns settings inside the ranges
// its help documents; nothing else (no other exception, no crash).
//
// Input: one byte picks the subcommand, the rest is its arguments split at
// NUL bytes.
#include <string>
#include <vector>

#include "common/cli_args.h"
#include "decode/decode_options.h"
#include "harness.h"
#include "score/score_options.h"
#include "synth/synth_options.h"

namespace {

using namespace trevanix;

bool chip_ok(unsigned s) { return s == 6 || s == 10 || s == 12; }

void check_decode(const tool::decode_options &o) {
  if (o.show_help) return;
  FUZZ_CHECK(chip_ok(o.chip_samples) && o.rate_msps == 2 * o.chip_samples);
  FUZZ_CHECK(o.correction <= 2);  // any confirm level 0..255 is taken
  FUZZ_CHECK(o.block_samples >= 2880 && o.block_samples <= 16777216);
  FUZZ_CHECK(o.timeout_s <= 42949);
  FUZZ_CHECK(o.max_clients >= 1 && o.max_clients <= 4096);
  FUZZ_CHECK(o.client_backlog >= 1024);
  FUZZ_CHECK(o.linger_s >= 0 && o.beast_heartbeat_s >= 0 && o.stats_every_s >= 0);
  FUZZ_CHECK(o.threshold == o.threshold);  // not NaN
}

void check_synth(const synth::synth_options &o) {
  if (o.help) return;
  FUZZ_CHECK(chip_ok(o.chip_samples));
  FUZZ_CHECK(o.seconds >= 0 && o.min_dbfs <= o.max_dbfs);  // 0 s: an empty scene
  FUZZ_CHECK(o.error_rate >= 0 && o.error_rate <= 1);
}

void check_score(const tool::score_options &o) {
  if (o.help) return;
  FUZZ_CHECK(!o.truth.empty());  // an empty decode path is taken as given, and fails to open
  FUZZ_CHECK(!(o.truth == "-" && o.decode == "-"));
  FUZZ_CHECK(o.band_db >= 0.1 && o.band_db <= 100.0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
  if (size > 4096) return 0;  // command lines are short; long ones only slow the search
  static const char *const names[] = {"decode", "synth", "score"};
  const unsigned which = size > 0 ? data[0] % 3 : 0;
  std::vector<std::string> words{names[which]};
  if (size > 1) {
    words.emplace_back();
    for (std::size_t i = 1; i < size; ++i) {
      if (data[i] == 0)
        words.emplace_back();
      else
        words.back().push_back(static_cast<char>(data[i]));
    }
  }
  std::vector<char *> argv;
  for (auto &w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(words.size());
  try {
    switch (which) {
      case 0: check_decode(tool::parse_decode_options(argc, argv.data())); break;
      case 1: check_synth(synth::parse_synth_options(argc, argv.data())); break;
      default: check_score(tool::parse_score_options(argc, argv.data())); break;
    }
  } catch (const tool::usage_error &) {
    // The documented answer to a bad command line.
  }
  return 0;
}

fuzz_seed_list trevanix_fuzz_seeds() {
  auto seed = [](char which, std::vector<std::string> args) {
    std::vector<uint8_t> bytes{static_cast<uint8_t>(which)};
    for (size_t i = 0; i < args.size(); ++i) {
      if (i) bytes.push_back(0);
      bytes.insert(bytes.end(), args[i].begin(), args[i].end());
    }
    return bytes;
  };
  return {
      {"decode-defaults", seed(0, {"--rate", "24", "capture.u16"})},
      {"decode-network", seed(0, {"--rate=12", "--format", "none", "--beast-listen", "--avr-listen", "0.0.0.0:30002",
                                  "--beast-connect", "[::1]:30004", "--max-clients", "4096", "--client-backlog",
                                  "1024", "--stats-every", "60", "--stats-json", "s.json", "-"})},
      {"decode-limits", seed(0, {"--rate", "20", "--block", "2880", "--timeout", "42949", "--threshold", "1e9",
                                 "--correction", "0", "--confirm", "3", "--accept-weak", "--", "-x"})},
      {"synth", seed(1, {"--rate", "20", "--seconds", "0.5", "--aircraft", "3", "--min-dbfs", "-40", "--max-dbfs",
                         "-1", "--format", "iq8", "-o", "-", "--truth", "t.jsonl"})},
      {"score", seed(2, {"--truth", "t.jsonl", "--tolerance", "24", "--band", "0.1", "--json", "-"})},
  };
}
