"""End-to-end checks of `trevanix synth` and `trevanix score` through the real
binary. Usage: synth_checks.py CHECK TREVANIX [RATE]. Exit 0 pass, 1 fail,
77 skipped."""

import json
import os
import shutil
import subprocess
import sys
import tempfile

FAILURES = []


def check(condition, what):
    if not condition:
        FAILURES.append(what)
        print("FAIL:", what)


def run(args, **kw):
    return subprocess.run(args, capture_output=True, timeout=120, **kw)


def synth(trevanix, workdir, name, *args):
    """Renders a scene; returns (samples path, truth records)."""
    samples = os.path.join(workdir, name + ".bin")
    truth = os.path.join(workdir, name + ".jsonl")
    r = run([trevanix, "synth", *args, "-o", samples, "--truth", truth])
    if r.returncode != 0:
        raise SystemExit("synth %s failed: %s" % (args, r.stderr.decode()))
    with open(truth) as f:
        return samples, [json.loads(line) for line in f]


def score_json(trevanix, truth_path, decode_path, *args):
    r = run([trevanix, "score", "--truth", truth_path, decode_path, "--json", *args])
    if r.returncode != 0:
        raise SystemExit("score failed: %s" % r.stderr.decode())
    return json.loads(r.stdout)


# Mode S parity, bit by bit: the residual of a frame given as hex.
def residual(hex_text):
    bits = len(hex_text) * 4
    value = int(hex_text, 16)
    data = value >> 24
    remainder = 0
    for i in range(bits - 24 - 1, -1, -1):
        top = ((remainder >> 23) & 1) ^ ((data >> i) & 1)
        remainder = (remainder << 1) & 0xFFFFFF
        if top:
            remainder ^= 0xFFF409
    return remainder ^ (value & 0xFFFFFF)


def bit_differences(a, b):
    return bin(int(a, 16) ^ int(b, 16)).count("1")


# --- synth: same seed, same scene; the truth describes what was sent ------

def check_deterministic(trevanix, rate):
    with tempfile.TemporaryDirectory() as work:
        args = ["--rate", rate, "--seconds", "0.1", "--aircraft", "40", "--modeac-rate", "400", "--allcall-rate", "3",
                "--error-rate", "0.3"]
        a_bin, a_truth = synth(trevanix, work, "a", *args, "--seed", "11")
        b_bin, b_truth = synth(trevanix, work, "b", *args, "--seed", "11")
        c_bin, _ = synth(trevanix, work, "c", *args, "--seed", "12")
        # The same traffic with no errors: the error draw is its own stream.
        _, d_truth = synth(trevanix, work, "d", *args[:-1], "0", "--seed", "11")
        with open(a_bin, "rb") as f:
            a = f.read()
        with open(b_bin, "rb") as f:
            b = f.read()
        with open(c_bin, "rb") as f:
            c = f.read()
        expected_bytes = 2 * round(0.1 * int(rate) * 1e6)
        check(len(a) == expected_bytes, "sample count: %d bytes, wanted %d" % (len(a), expected_bytes))
        check(a == b and a_truth == b_truth, "seed 11 twice gives the same samples and truth")
        check(a != c, "seeds 11 and 12 give different samples")
        words = memoryview(a).cast("H") if sys.byteorder == "little" else None
        if words is not None:
            check(max(words) <= 4095, "every word is 12-bit")
            mean = sum(words) / len(words)
            check(abs(mean - 2048) < 2, "samples centre on 2048 (mean %.2f)" % mean)
        check([(t["hex"], t["first_pulse"]) for t in a_truth] ==
              [(t["hex"], t["first_pulse"]) for t in d_truth],
              "the error rate changes which frames are corrupted, not the traffic")
        check(len(a_truth) > 20, "a 100 ms scene of 40 aircraft has frames (%d)" % len(a_truth))
        check_truth_records(a_truth, int(rate))


def check_truth_records(truth, rate):
    s = rate // 2
    previous = -1
    corrupted = 0
    for t in truth:
        hex_text, sent = t["hex"], t["sent"]
        df = int(hex_text[:2], 16) >> 3
        check(t["df"] == df, "df field matches the hex: %s" % t)
        check(len(hex_text) == (28 if df >= 16 else 14), "frame length follows the DF: %s" % hex_text)
        check(t["first_pulse"] >= previous, "truth in order of first pulse")
        previous = t["first_pulse"]
        check(abs(t["timestamp"] - (t["first_pulse"] + 240 * s)) <= 2 * s,
              "timestamp is the first pulse plus 240*S and a small offset: %s" % t)
        r = residual(hex_text)
        address = int(t["address"], 16)
        if df in (17, 11):
            if t["kind"] == "all_call":
                check(df == 11 and 0 < r < 80, "all-call reply carries an interrogator code: %s" % t)
            else:
                check(r == 0, "DF %d built with a clean parity: %s" % (df, hex_text))
            check(int(hex_text[2:8], 16) == address, "announced address: %s" % t)
        else:
            check(df in (4, 5, 20, 21), "replies are DF 4/5/20/21: %s" % hex_text)
            check(r == address, "reply parity carries the address: %s" % t)
        check(bit_differences(hex_text, sent) == t["errors"] and t["errors"] in (0, 1, 2),
              "sent differs from hex in exactly 'errors' bits: %s" % t)
        corrupted += t["errors"] > 0
    if truth:
        share = corrupted / len(truth)
        check(0.1 < share < 0.5, "about 30%% of frames corrupted (%.2f)" % share)


def check_traffic(trevanix):
    """Rates and order of what each aircraft sends, from a longer scene."""
    with tempfile.TemporaryDirectory() as work:
        seconds = 6.0
        _, truth = synth(trevanix, work, "t", "--rate", "12", "--seconds", str(seconds), "--aircraft", "6",
                         "--replies-rate", "2", "--allcall-rate", "0.5", "--modeac-rate", "0", "--noise-dbfs", "-200",
                         "--seed", "3")
        by_address = {}
        for t in truth:
            by_address.setdefault(t["address"], []).append(t)
        check(len(by_address) == 6, "six aircraft heard (%d)" % len(by_address))
        levels = []
        for address, frames in by_address.items():
            kinds = [f["kind"] for f in frames]
            squitters = sum(k in ("identification", "position", "velocity") for k in kinds) / seconds
            check(5.0 <= squitters <= 7.0, "%s: about six DF 17 a second (%.2f)" % (address, squitters))
            acquisition = kinds.count("acquisition") / seconds
            check(0.6 <= acquisition <= 1.4, "%s: about one DF 11 a second (%.2f)" % (address, acquisition))
            check(kinds[0] not in ("reply", "all_call"), "%s: no reply before the first squitter" % address)
            # CPR format bit (frame bit 53) alternates between positions.
            formats = [(int(f["hex"], 16) >> (111 - 53)) & 1 for f in frames if f["kind"] == "position"]
            check(all(a != b for a, b in zip(formats, formats[1:])), "%s: CPR even and odd alternate" % address)
            check(len({f["level_dbfs"] for f in frames}) == 1, "%s: one level per aircraft" % address)
            levels.append(frames[0]["level_dbfs"])
        check(all(-30 <= x <= -6 for x in levels), "levels within the default spread: %s" % levels)
        # Replies come at random (Poisson) times: judge their rate over the fleet.
        replies = sum(t["kind"] == "reply" for t in truth) / (seconds * len(by_address))
        check(1.5 <= replies <= 2.5, "about two replies per aircraft a second (%.2f)" % replies)
        all_calls = sum(t["kind"] == "all_call" for t in truth) / (seconds * len(by_address))
        check(0.2 <= all_calls <= 0.8, "about one all-call reply per aircraft in two seconds (%.2f)" % all_calls)


# --- decode and score: the truth is what the library delivers -------------

def check_decode_score(trevanix, rate):
    with tempfile.TemporaryDirectory() as work:
        # Through a pipe, as a receiver would deliver it.
        truth_path = os.path.join(work, "truth.jsonl")
        decode_path = os.path.join(work, "decode.jsonl")
        synth_cmd = [trevanix, "synth", "--rate", rate, "--seconds", "1.5", "--aircraft", "30", "--seed", "5",
                     "--allcall-rate", "1", "--truth", truth_path]
        with open(decode_path, "wb") as out:
            producer = subprocess.Popen(synth_cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            decoder = subprocess.run([trevanix, "decode", "--rate", rate, "--format", "json", "--quiet", "-"],
                                     stdin=producer.stdout, stdout=out, stderr=subprocess.PIPE, timeout=120)
            producer.stdout.close()
            check(producer.wait(timeout=120) == 0, "synth to a pipe succeeds")
        check(decoder.returncode == 0, "decode succeeds: %s" % decoder.stderr.decode())
        result = score_json(trevanix, truth_path, decode_path)
        check(result["sent"] > 100, "the scene has frames (%d)" % result["sent"])
        # Overlapping replies may garble one into a valid-looking frame (a DF 11
        # whose parity error reads as an interrogator code); nothing else.
        check(result["false"] == result["false_overlap"], "no false frame but overlaps: %s" % result)
        check(result["false"] <= 2, "hardly any false frames (%d)" % result["false"])
        check(result["duplicates"] == 0, "no frame delivered twice (%d)" % result["duplicates"])
        comfortable = [b for b in result["by_band"] if b["from"] is not None and b["from"] >= -27]
        check(sum(b["clean_sent"] for b in comfortable) > 50, "enough strong clean frames")
        for band in comfortable:
            check(band["clean_found"] == band["clean_sent"],
                  "every clean frame from %g dBFS found: %s" % (band["from"], band))
        check(result["found"] >= 0.95 * result["sent"], "95%% found overall: %s" % result)
        check(result["tolerance"] == int(rate), "default tolerance is one bit, 2*S samples")

        # synth renders in chunks of 2^18 samples: replies across a chunk's
        # edge are whole.
        chunk = 1 << 18
        s = int(rate) // 2
        with open(truth_path) as f:
            truth = [json.loads(line) for line in f]
        with open(decode_path) as f:
            delivered = {(d["hex"].upper(), d["timestamp"]) for d in map(json.loads, f)}
        across = [t for t in truth if t["first_pulse"] // chunk != (t["first_pulse"] + 240 * s) // chunk
                  and not t["overlap"] and t["level_dbfs"] >= -27]
        check(len(across) > 0, "the scene has replies across a chunk edge")
        for t in across:
            check((t["hex"], t["timestamp"]) in delivered, "reply across a chunk edge delivered: %s" % t)

        # Without noise, the delivered timestamp is exactly the truth's. Strong
        # replies saturate the level, and then which repeat wins depends on the
        # preamble threshold: synth is told the one decode uses.
        # The pulse shape moves the delivered sample too; synth accounts for it.
        for threshold, shape in (("3", []), ("7", []), ("7", ["--rise-ns", "100", "--fall-ns", "200"])):
            samples, _ = synth(trevanix, work, "quiet", "--rate", rate, "--seconds", "1.0", "--aircraft", "12",
                               "--seed", "6", "--noise-dbfs", "-200", "--threshold", threshold, *shape)
            with open(decode_path, "wb") as out:
                r = subprocess.run([trevanix, "decode", "--rate", rate, "--format", "json", "--quiet",
                                    "--threshold", threshold, samples], stdout=out, stderr=subprocess.PIPE,
                                   timeout=120)
            check(r.returncode == 0, "decode succeeds")
            result = score_json(trevanix, os.path.join(work, "quiet.jsonl"), decode_path)
            check(result["clean_found"] == result["clean_sent"] > 50, "noiseless: every clean frame found")
            check(result["clean_exact"] == result["clean_found"],
                  "noiseless, threshold %s %s: every clean frame on its truth timestamp: %s"
                  % (threshold, shape, result))


def check_errors(trevanix):
    """Injected errors: what each correction level gets back."""
    with tempfile.TemporaryDirectory() as work:
        samples, truth = synth(trevanix, work, "e", "--rate", "20", "--seconds", "2", "--aircraft", "10",
                               "--seed", "8", "--error-rate", "0.5", "--min-dbfs", "-20", "--modeac-rate", "0")
        check(sum(t["errors"] == 1 for t in truth) > 30 and sum(t["errors"] == 2 for t in truth) > 30,
              "both one- and two-bit errors injected")
        results = []
        for correction in ("0", "1", "2"):
            decode_path = os.path.join(work, "d%s.jsonl" % correction)
            with open(decode_path, "wb") as out:
                subprocess.run([trevanix, "decode", "--rate", "20", "--format", "json", "--quiet",
                                "--correction", correction, samples], stdout=out, check=True, timeout=120)
            results.append(score_json(trevanix, os.path.join(work, "e.jsonl"), decode_path))
        r0, r1, r2 = results
        check(r0["clean_found"] == r0["clean_sent"], "clean frames found without correction")
        check(r0["repaired"] < r1["repaired"] < r2["repaired"],
              "more repaired with each correction level: %d %d %d" % (r0["repaired"], r1["repaired"], r2["repaired"]))
        check(r0["found"] < r1["found"] < r2["found"], "more found with each correction level")
        # Single-bit repairs of DF 17 are made at level 1; two-bit ones only at 2.
        check(r1["by_df"]["17"]["repaired"] > 0.8 * sum(
            t["errors"] == 1 and t["df"] == 17 and not t["overlap"] for t in truth), "DF 17 single-bit repairs")
        for r in results:
            check(r["false"] == r["false_as_sent"],
                  "false frames are only errors delivered unrepaired (DF 11 overlay): %s" % r)


# --- score on a small hand-made pair of files ------------------------------

def check_score_counts(trevanix):
    df17 = "8D4840D6202CC371C32CE0576098"
    df17_b = "8D4840D658C382D690C8AC2863A7"
    df17_c = "8D4840D699455E9A1C04A2C8B7D2"
    df11 = "5D4840D6AABBCC"
    df4 = "20000F1F684A6C"
    truth = [
        dict(hex=df17, sent=df17, timestamp=10000, level_dbfs=-10.0, errors=0, overlap=False, rate=20),
        dict(hex=df17_b, sent=df17_b, timestamp=20000, level_dbfs=-10.0, errors=0, overlap=False, rate=20),
        dict(hex=df17_c, sent="8D4840D699455E9A1C04A2C8B7D3", timestamp=30000, level_dbfs=-20.5, errors=1,
             overlap=False, rate=20),
        dict(hex=df11, sent=df11, timestamp=40000, level_dbfs=-20.5, errors=0, overlap=True, rate=20),
        dict(hex=df11, sent="5D4840D6AABBCD", timestamp=50000, level_dbfs=-35.0, errors=1, overlap=False,
             rate=20),
        dict(hex=df4, sent=df4, timestamp=60000, level_dbfs=-35.0, errors=0, overlap=False, rate=20),
    ]
    decode = [
        dict(timestamp=10000, df=17, address="4840D6", level=900, hex=df17.lower()),  # found exactly
        dict(timestamp=10003, df=17, address="4840D6", level=800, hex=df17),           # delivered twice
        dict(timestamp=20020, df=17, address="4840D6", level=900, hex=df17_b),         # at the tolerance
        dict(timestamp=30000, df=17, address="4840D6", level=900, hex=df17_c),         # repaired
        dict(timestamp=40005, df=11, address="4840D6", level=900, hex="5D4840D6AABBCE"),  # garbled by overlap
        dict(timestamp=40021, df=11, address="4840D6", level=900, hex=df11),           # past it: false
        dict(timestamp=50001, df=11, address="4840D6", level=900, hex="5D4840D6AABBCD", extra=[1, {"a": 2}]),
        dict(timestamp=70000, df=4, address="000001", level=5, hex=df4),               # never sent then
    ]
    with tempfile.TemporaryDirectory() as work:
        truth_path = os.path.join(work, "truth.jsonl")
        decode_path = os.path.join(work, "decode.jsonl")
        with open(truth_path, "w") as f:
            for t in truth:
                f.write(json.dumps(t) + "\n")
            f.write("\n")  # blank lines are ignored
        with open(decode_path, "w") as f:
            for d in decode:
                f.write(json.dumps(d) + "\n")
        r = score_json(trevanix, truth_path, decode_path)
        want = dict(sent=6, found=3, missed=3, false=4, false_as_sent=1, false_overlap=1, repaired=1, duplicates=1,
                    clean_sent=3, clean_found=2, delivered=8, exact_timestamps=2, clean_exact=1,
                    largest_offset=20, tolerance=20)
        for key, value in want.items():
            check(r.get(key) == value, "score %s = %s, wanted %s" % (key, r.get(key), value))
        df = r["by_df"]
        check(df["17"]["sent"] == 3 and df["17"]["found"] == 3 and df["17"]["duplicates"] == 1,
              "DF 17 row: %s" % df["17"])
        check(df["11"]["sent"] == 2 and df["11"]["found"] == 0 and df["11"]["false"] == 3,
              "DF 11 row: %s" % df["11"])
        check(df["4"]["missed"] == 1 and df["4"]["false"] == 1, "DF 4 row: %s" % df["4"])
        bands = {(b["from"], b["to"]): (b["sent"], b["found"]) for b in r["by_band"]}
        check(bands == {(-36, -33): (2, 0), (-21, -18): (2, 1), (-12, -9): (2, 2)}, "bands: %s" % bands)

        # A wider tolerance takes in the DF 11 at +21; the table ends with the totals.
        wide = score_json(trevanix, truth_path, decode_path, "--tolerance", "21")
        check(wide["found"] == 4 and wide["false"] == 3, "tolerance 21: %s" % wide)
        table = run([trevanix, "score", "--truth", truth_path, decode_path])
        check(table.returncode == 0, "score prints its table")
        last = json.loads(table.stdout.decode().strip().splitlines()[-1])
        check(last == {k: r[k] for k in last}, "the table's last line is the JSON summary")
        check(b"DF 17" in table.stdout and b"-21 .. -18" in table.stdout, "rows per DF and per band")

        # AVR text where JSON is wanted: the message names the format wanted.
        avr_path = os.path.join(work, "decode.avr")
        with open(avr_path, "w") as f:
            f.write("*8D4840D6202CC371C32CE0576098;\n")
        avr = run([trevanix, "score", "--truth", truth_path, avr_path])
        check(avr.returncode == 2 and b"--format json" in avr.stderr and b"looks like AVR text" in avr.stderr,
              "AVR text given to score names the JSON format: %r" % avr.stderr)

        # Standard input for the decode.
        with open(decode_path, "rb") as f:
            piped = run([trevanix, "score", "--truth", truth_path, "-", "--json"], stdin=f)
        check(piped.returncode == 0 and json.loads(piped.stdout)["found"] == 3, "decode read from stdin")


def check_plot(trevanix):
    with tempfile.TemporaryDirectory() as work:
        samples, _ = synth(trevanix, work, "p", "--rate", "12", "--seconds", "0.5", "--aircraft", "8",
                           "--min-dbfs", "-40", "--max-dbfs", "-25")
        decode_path = os.path.join(work, "d.jsonl")
        with open(decode_path, "wb") as out:
            subprocess.run([trevanix, "decode", "--rate", "12", "--format", "json", "--quiet", samples],
                           stdout=out, check=True, timeout=120)
        truth_path = os.path.join(work, "p.jsonl")
        # Without gnuplot on PATH: a message, no picture, the scores still printed.
        png = os.path.join(work, "none.png")
        empty_dir = os.path.join(work, "empty")
        os.mkdir(empty_dir)
        r = run([trevanix, "score", "--truth", truth_path, decode_path, "--plot", png],
                env=dict(os.environ, PATH=empty_dir))
        check(r.returncode == 0, "no gnuplot: still exit 0")
        check(b"gnuplot" in r.stderr and not os.path.exists(png), "no gnuplot: says so, writes nothing")
        check(b"found%" in r.stdout, "no gnuplot: the table is printed")
        if shutil.which("gnuplot") is None:
            print("gnuplot not on PATH: picture not checked")
            return 77 if not FAILURES else 1
        png = os.path.join(work, "fraction.png")
        r = run([trevanix, "score", "--truth", truth_path, decode_path, "--plot", png])
        check(r.returncode == 0, "plot: exit 0 (%s)" % r.stderr.decode())
        with open(png, "rb") as f:
            head = f.read(8)
        check(head == b"\x89PNG\r\n\x1a\n", "plot: a PNG file")
    return 0


# --- bad input: a message and exit status 2 --------------------------------

def check_bad_options(trevanix):
    with tempfile.TemporaryDirectory() as work:
        good_truth = os.path.join(work, "t.jsonl")
        with open(good_truth, "w") as f:
            f.write('{"hex":"8D4840D6202CC371C32CE0576098","timestamp":100}\n')
        bad_line = os.path.join(work, "bad.jsonl")
        with open(bad_line, "w") as f:
            f.write('{"hex":"8D4840D6202CC371C32CE0576098","timestamp":100}\n{"hex": 12,\n')
        no_time = os.path.join(work, "notime.jsonl")
        with open(no_time, "w") as f:
            f.write('{"hex":"8D4840D6202CC371C32CE0576098","timestamp":-5}\n')
        out = ["-o", os.path.join(work, "s.bin")]
        cases = [
            (["synth", *out], "--rate is required"),
            (["synth", "--rate", "22", *out], "--rate must be 12, 20 or 24"),
            (["synth", "--rate"], "needs a value"),
            (["synth", "--rate", "20", "--seconds", "-1", *out], "--seconds"),
            (["synth", "--rate", "20", "--seconds", "1e999", *out], "--seconds"),
            (["synth", "--rate", "20", "--seconds", "two", *out], "--seconds"),
            (["synth", "--rate", "20", "--aircraft", "3001", *out], "--aircraft"),
            (["synth", "--rate", "20", "--aircraft", "1.5", *out], "--aircraft"),
            (["synth", "--rate", "20", "--min-dbfs", "-10", "--max-dbfs", "-20", *out], "--min-dbfs"),
            (["synth", "--rate", "20", "--error-rate", "1.5", *out], "--error-rate"),
            (["synth", "--rate", "12", "--carrier", "7", *out], "--carrier"),
            (["synth", "--rate", "20", "--format", "iq8", *out], "--format iq8 needs --rate 12 or 24"),
            (["synth", "--rate", "24", "--format", "cs16", *out], "--format must be u16 or iq8"),
            (["synth", "--rate", "20", "--bogus", *out], "unknown option '--bogus'"),
            (["synth", "--rate", "20", "stray", *out], "unexpected argument 'stray'"),
            (["synth", "--rate", "20", "-o", os.path.join(work, "no", "such", "dir.bin")], "cannot open"),
            (["score", os.path.join(work, "d.jsonl")], "--truth FILE is required"),
            (["score", "--truth", good_truth], "decode file is missing"),
            (["score", "--truth", good_truth, good_truth, good_truth], "only one decode file"),
            (["score", "--truth", os.path.join(work, "missing.jsonl"), good_truth], "missing.jsonl"),
            (["score", "--truth", good_truth, work], ""),
            (["score", "--truth", bad_line, good_truth], "bad.jsonl:2:"),
            (["score", "--truth", good_truth, no_time], "notime.jsonl:1: no whole \"timestamp\""),
            (["score", "--truth", good_truth, good_truth, "--tolerance", "-3"], "--tolerance"),
            (["score", "--truth", good_truth, good_truth, "--band", "0"], "--band"),
        ]
        for args, message in cases:
            r = run([trevanix, *args])
            stderr = r.stderr.decode()
            check(r.returncode == 2, "%s: exit status %d, wanted 2" % (args, r.returncode))
            check(message in stderr and stderr.startswith("trevanix " + args[0] + ":"),
                  "%s: message %r, wanted %r" % (args, stderr, message))
        # Binary samples never go to a terminal.
        leader, follower = os.openpty()
        try:
            r = subprocess.run([trevanix, "synth", "--rate", "20", "--seconds", "0.01"], stdout=follower,
                               stderr=subprocess.PIPE, timeout=60)
        finally:
            os.close(follower)
            os.close(leader)
        check(r.returncode == 2 and b"terminal" in r.stderr, "synth refuses a terminal: %r" % r.stderr)
        for command in ("synth", "score"):
            r = run([trevanix, command, "--help"])
            check(r.returncode == 0 and b"usage: trevanix " + command.encode() in r.stdout, command + " --help")

# --- synth --format iq8: the scene tuned to 2.4 MS/s 8-bit I/Q --------------

DUMP1090 = "/usr/bin/dump1090-mutability"


def check_iq8(trevanix, rate):
    """The same scene as the 12-bit words, as 2.4 MS/s I/Q: one byte pair per
    output sample, pulses where the truth says (noiseless), and a decoder of
    that format that no one here wrote reads the frames from it."""
    r_in = int(rate)
    d = r_in * 10 // 24  # input samples per output sample
    with tempfile.TemporaryDirectory() as work:
        base = ["--rate", rate, "--seconds", "0.5", "--aircraft", "20", "--seed", "5"]
        iq_path, iq_truth = synth(trevanix, work, "iq", *base, "--format", "iq8")
        _, words_truth = synth(trevanix, work, "words", *base)
        with open(iq_path, "rb") as f:
            iq = f.read()
        check(len(iq) == 2 * 1200000, "0.5 s at 2.4 MS/s is 1.2 M byte pairs (%d bytes)" % len(iq))
        check(iq_truth == words_truth, "the truth does not depend on the output format")
        mean_i = sum(iq[0::2]) / (len(iq) / 2)
        check(abs(mean_i - 127.5) < 0.5, "I centres on 127.5 (mean %.2f)" % mean_i)

        # Noiseless: the preamble's pulses (chips 0, 2, 7, 9) stand out, above
        # 0.45 of the frame's level (the 2.4 MHz band rounds and lowers a 0.5 us
        # pulse), its quiet chips 4 and 5 stay near zero. Output sample k
        # is centred on input sample k * d + 3 * d (the filter's delay); a
        # 0.5 us chip holds one or two output samples.
        quiet_path, quiet_truth = synth(trevanix, work, "quiet", "--rate", rate, "--seconds", "0.5", "--aircraft", "6",
                                        "--seed", "2", "--noise-dbfs", "-200", "--modeac-rate", "0",
                                        "--format", "iq8")
        with open(quiet_path, "rb") as f:
            q = f.read()
        s = r_in // 2

        def peak(first, last):  # largest magnitude centred on input samples first..last
            ks = range(-(-first // d) - 3, last // d - 3 + 1)
            return max(abs(complex(q[2 * k] - 127.5, q[2 * k + 1] - 127.5)) for k in ks)

        examined = 0
        for t in quiet_truth:
            if t["overlap"]:
                continue
            examined += 1
            level = 127.5 * 10 ** (t["level_dbfs"] / 20)
            p0 = t["first_pulse"]
            pulses = [peak(p0 + c * s, p0 + (c + 1) * s - 1) for c in (0, 2, 7, 9)]
            gap = peak(p0 + 4 * s + s // 2, p0 + 6 * s - s // 2)
            check(min(pulses) > 0.45 * level and gap < 0.2 * level,
                  "preamble at %d: pulses %s, gap %.1f, level %.1f" % (p0, pulses, gap, level))
        check(examined >= 5, "noiseless scene has clean frames (%d)" % examined)

        if os.access(DUMP1090, os.X_OK):
            r = run([DUMP1090, "--ifile", iq_path, "--raw"], stdin=subprocess.DEVNULL)
            check(r.returncode == 0, "dump1090-mutability reads the I/Q file")
            got = {line.strip().strip("*;").upper() for line in r.stdout.decode().splitlines() if line.startswith("*")}
            clean = [t["hex"] for t in iq_truth if not t["overlap"] and t["df"] in (11, 17)]
            found = sum(1 for h in clean if h in got)
            check(found >= 0.9 * len(clean), "dump1090-mutability decodes %d of %d clean squitters" % (found, len(clean)))
        else:
            print("dump1090-mutability is not installed: its decode of the I/Q file is not checked")


def main():
    check_name, trevanix = sys.argv[1], sys.argv[2]
    rate = sys.argv[3] if len(sys.argv) > 3 else None
    status = {
        "deterministic": lambda: check_deterministic(trevanix, rate),
        "traffic": lambda: check_traffic(trevanix),
        "decode_score": lambda: check_decode_score(trevanix, rate),
        "errors": lambda: check_errors(trevanix),
        "score_counts": lambda: check_score_counts(trevanix),
        "plot": lambda: check_plot(trevanix),
        "bad_options": lambda: check_bad_options(trevanix),
        "iq8": lambda: check_iq8(trevanix, rate),
    }[check_name]()
    if FAILURES:
        print("%d check(s) failed" % len(FAILURES))
        return 1
    return status or 0


if __name__ == "__main__":
    sys.exit(main())
