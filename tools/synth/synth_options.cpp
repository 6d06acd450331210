/*
 * Turns the command line into a checked synth_options and derives the scene's length in samples.
 * Parsing runs in two steps: the loop checks each value against its own range as it is read, and
 * the checks between options wait until the loop is done, because options may come in any order.
 */
#include "synth/synth_options.h"

#include <cmath>

#include "common/cli_args.h"
#include "synth/iq_downconvert.h"

namespace trevanix::synth {

using tool::arg_cursor;
using tool::number_option;
using tool::unsigned_option;
using tool::usage_error;

// The defaults quoted here are plain text; keep them in step with the initialisers in
// synth_options. The six squitters a second are 2.5 position, 2.5 velocity and 1 identification,
// from mean gaps of 0.4, 0.4 and 1 s in scheduler::gap().
const char synth_usage[] =
    "usage: trevanix synth --rate 12|20|24 [options] [-o FILE] [--truth FILE]\n"
    "\n"
    "Renders a scene of Mode S traffic as receiver samples: little-endian\n"
    "uint16 words, 12-bit, mid-scale 2048, carrier at a quarter of the rate.\n"
    "\n"
    "  --rate 12|20|24     sample rate in MS/s (required, as for decode)\n"
    "  --seconds S         length of the scene (default 1)\n"
    "  --aircraft N        aircraft in the scene (default 10)\n"
    "  --seed N            random seed; one seed gives one scene (default 1)\n"
    "  --noise-dbfs X      noise RMS in dB relative to 2048 units (default -45)\n"
    "  --min-dbfs X        weakest aircraft's peak level (default -30)\n"
    "  --max-dbfs X        strongest aircraft's peak level (default -6)\n"
    "  --carrier MHZ       carrier frequency in the sampled band (default rate/4)\n"
    "  --rise-ns NS        pulse rise time (default 50)\n"
    "  --fall-ns NS        pulse fall time (default 100)\n"
    "  --error-rate F      fraction of Mode S frames sent with 1 or 2 wrong bits\n"
    "                      (default 0)\n"
    "  --replies-rate R    DF 4/5/20/21 replies per aircraft per second (default 1)\n"
    "  --allcall-rate R    DF 11 all-call replies per aircraft per second, their\n"
    "                      parity overlaid with an interrogator code (default 0)\n"
    "  --modeac-rate R     Mode A/C replies per second in the scene (default 20)\n"
    "  --threshold X       decoder preamble threshold that the truth's timestamps\n"
    "                      assume for saturated levels (default 7, as decode's)\n"
    "  --format u16|iq8    samples as 12-bit words at --rate (u16, default), or\n"
    "                      tuned to 2.4 MS/s interleaved unsigned 8-bit I/Q\n"
    "                      (iq8; --rate 12 or 24; truth still counts --rate\n"
    "                      samples)\n"
    "  -o FILE             samples to FILE (default: standard output)\n"
    "  --truth FILE        one JSON line per Mode S frame sent\n"
    "\n"
    "Each aircraft sends DF 17 identification, airborne position (CPR even and\n"
    "odd) and velocity squitters, about six a second in all, and a DF 11\n"
    "squitter about once a second, at random times; replies start after its\n"
    "first squitter. Transmissions may overlap.\n";

// A repeated option overwrites the earlier value. --help does not end the loop, so a bad argument
// after it still throws.
synth_options parse_synth_options(int argc, char **argv) {
  synth_options o;
  for (arg_cursor args(argc, argv); !args.done();) {
    std::string_view v;
    if (args.flag("--help") || args.flag("-h")) {
      o.help = true;
    } else if (args.option("--rate", v)) {
      o.chip_samples = tool::rate_option(v);
    } else if (args.option("--seconds", v)) {
      // Zero is accepted and gives a scene without samples.
      o.seconds = number_option("--seconds", v, 0.0, 86400.0);
    } else if (args.option("--aircraft", v)) {
      o.aircraft = static_cast<uint32_t>(unsigned_option("--aircraft", v, 0, 3000));
    } else if (args.option("--seed", v)) {
      o.seed = unsigned_option("--seed", v, 0, UINT64_MAX);
    } else if (args.option("--noise-dbfs", v)) {
      o.noise_dbfs = number_option("--noise-dbfs", v, -200.0, 0.0);
    } else if (args.option("--min-dbfs", v)) {
      o.min_dbfs = number_option("--min-dbfs", v, -120.0, 6.0);
    } else if (args.option("--max-dbfs", v)) {
      o.max_dbfs = number_option("--max-dbfs", v, -120.0, 6.0);
    } else if (args.option("--carrier", v)) {
      // Zero as the lower limit keeps negative values for the default, a quarter of the rate. 12
      // MHz is half of the highest rate; the limit for the chosen rate is checked after the loop.
      o.carrier_mhz = number_option("--carrier", v, 0.0, 12.0);
    } else if (args.option("--rise-ns", v)) {
      // Times become whole samples later: 50 ns at 12 MS/s is 0.6 and rounds to 1, and 200 ns at
      // 24 MS/s is 4.8 and rounds to 5.
      o.rise_ns = number_option("--rise-ns", v, 0.0, 200.0);
    } else if (args.option("--fall-ns", v)) {
      o.fall_ns = number_option("--fall-ns", v, 0.0, 200.0);
    } else if (args.option("--error-rate", v)) {
      o.error_rate = number_option("--error-rate", v, 0.0, 1.0);
    } else if (args.option("--replies-rate", v)) {
      o.replies_rate = number_option("--replies-rate", v, 0.0, 1000.0);
    } else if (args.option("--allcall-rate", v)) {
      o.allcall_rate = number_option("--allcall-rate", v, 0.0, 1000.0);
    } else if (args.option("--modeac-rate", v)) {
      o.modeac_rate = number_option("--modeac-rate", v, 0.0, 100000.0);
    } else if (args.option("--threshold", v)) {
      o.threshold = number_option("--threshold", v, -2.0, 990.0);
    } else if (args.option("--format", v)) {
      if (v == "u16") {
        o.format = sample_format::u16;
      } else if (v == "iq8") {
        o.format = sample_format::iq8;
      } else {
        throw usage_error("--format must be u16 or iq8");
      }
    } else if (args.option("-o", v) || args.option("--output", v)) {
      o.output = std::string(v);
    } else if (args.option("--truth", v)) {
      o.truth = std::string(v);
    } else {
      args.reject();
    }
  }
  // Returns before the checks below so that --help works without --rate. The caller must test
  // `help` first, since chip_samples may still be 0 here.
  if (o.help) return o;
  if (o.chip_samples == 0) throw usage_error("--rate is required: 12, 20 or 24 (MS/s)");
  if (o.min_dbfs > o.max_dbfs) throw usage_error("--min-dbfs is above --max-dbfs");
  // chip_samples is half the rate in MS/s, so the same number is the Nyquist limit in MHz: 6 for
  // --rate 12. The negative default carrier passes the test.
  const double nyquist_mhz = o.chip_samples;  // rate / 2 in MHz
  if (o.carrier_mhz > nyquist_mhz)
    throw usage_error("--carrier must lie within half the sample rate (0 to " +
                      std::to_string(o.chip_samples) + " MHz)");
  // The decimation must be a whole number: 12 / 2.4 is 5 and 24 / 2.4 is 10, but 20 / 2.4 is not
  // whole.
  if (o.format == sample_format::iq8 && !iq_rate_supported(o.chip_samples))
    throw usage_error("--format iq8 needs --rate 12 or 24 (a whole multiple of 2.4 MS/s)");
  // The sample output defaults to "-", so --truth - needs an explicit -o FILE.
  if (o.truth == "-" && o.output == "-")
    throw usage_error("--truth - and the samples cannot both go to standard output");
  return o;
}

// Rounds to nearest, so a product just under a whole number does not lose a sample. The longest
// scene, 86400 s at 24 MS/s, is about 2.07e12 samples, well within uint64_t.
uint64_t total_samples(const synth_options &o) {
  return static_cast<uint64_t>(std::llround(o.seconds * sample_rate_hz(o)));
}

}  // namespace trevanix::synth
