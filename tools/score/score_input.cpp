/*
 * Reads the truth and the decode line by line into vectors of frames. Both readers hand a callback
 * to for_each_object, which opens the input, parses each nonblank line and puts the path and line
 * number before any complaint. The callback fills the common fields through read_shared_fields,
 * adds its own and appends the frame. Hex is checked and folded to upper case here, which lets the
 * matching compare strings directly.
 */
#include "score/score_input.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>

#include "score/json_fields.h"

namespace trevanix::score {

namespace {

// Takes the top five bits of the first byte: "8D" is 141, and 141 >> 3 is 17. std::stoul throws on
// text without digits, so call this only on hex that normalise_hex has accepted.
unsigned hex_df(const std::string &hex) {
  return static_cast<unsigned>(std::stoul(hex.substr(0, 2), nullptr, 16)) >> 3;
}

// At most six digits, which is 24 bits. The digit check is needed because std::stoul alone would
// accept leading spaces or a sign and ignore trailing junk. On failure the address is left as it
// was.
bool parse_address(const std::string &text, uint32_t &address) {
  if (text.empty() || text.size() > 6) return false;
  for (char c : text)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  address = static_cast<uint32_t>(std::stoul(text, nullptr, 16));
  return true;
}

// Calls `use` for every nonempty line; stops at the first it refuses.
bool for_each_object(const std::string &path, std::string &error,
                     const std::function<bool(const json_object &, std::string &)> &use) {
  std::ifstream file;
  std::istream *in = &std::cin;
  if (path != "-") {
    file.open(path);
    if (!file) {
      error = path + ": " + std::strerror(errno);
      return false;
    }
    in = &file;
  }
  std::string line;
  // Blank lines are counted too, so the number in an error is the line's real position in the
  // input.
  for (uint64_t number = 1; std::getline(*in, line); ++number) {
    // Besides skipping blanks, this guarantees that the lookup of the first character below finds
    // one.
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    std::string why;
    const auto object = parse_json_object(line, why);
    if (!object) {
      // Name the format wanted, and what was given when it is recognisable.
      const char first = line[line.find_first_not_of(" \t")];
      const char *given = first == '*' || first == '@' ? " (this looks like AVR text)"
                          : first == 0x1a            ? " (this looks like a Beast stream)"
                                                     : "";
      why += std::string("; score reads one JSON object per line, as written by 'trevanix decode --format json'") +
             given;
    }
    // The short circuit keeps a failed parse from being dereferenced. In that case why already
    // holds the parser's reason; otherwise the callback sets it.
    if (!object || !use(*object, why)) {
      error = path + ":" + std::to_string(number) + ": " + why;
      return false;
    }
  }
  // std::getline stops alike at the end of input and on a read error. Without this check a partly
  // read file would be scored as if complete.
  if (in->bad()) {
    error = path + ": read error";
    return false;
  }
  return true;
}

}  // namespace

// Works in place, so a string refused at a later digit may already be partly upper case.
bool normalise_hex(std::string &hex) {
  if (hex.size() != 14 && hex.size() != 28) return false;
  for (char &c : hex) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return true;
}

// The fields a truth line and a decode line share: hex and timestamp
// required, DF (else from the hex), address and level optional.
template <typename Frame>
bool read_shared_fields(const json_object &o, Frame &f, std::string &why) {
  auto hex = get_string(o, "hex");
  auto timestamp = get_unsigned(o, "timestamp");
  if (!hex || !normalise_hex(*hex)) return why = "no \"hex\" of 14 or 28 hex digits", false;
  if (!timestamp) return why = "no whole \"timestamp\"", false;
  f.hex = *hex;
  f.timestamp = *timestamp;
  // value_or evaluates its argument even when "df" is present, so hex_df runs for each line and
  // the hex must have been validated above.
  f.df = static_cast<unsigned>(get_unsigned(o, "df").value_or(hex_df(f.hex)));
  // An address that is absent or not a string leaves the default 0; only a malformed string is
  // refused.
  if (auto a = get_string(o, "address"); a && !parse_address(*a, f.address))
    return why = "bad \"address\"", false;
  // NAN marks a missing level, which band_of later sends to unlevelled_band.
  f.level_dbfs = get_number(o, "level_dbfs").value_or(NAN);
  return true;
}

// Appends to out, so frames read before a bad line remain there when this returns false.
bool read_truth(const std::string &path, std::vector<sent_frame> &out, std::string &error) {
  return for_each_object(path, error, [&](const json_object &o, std::string &why) {
    sent_frame f;
    if (!read_shared_fields(o, f, why)) return false;
    f.sent = get_string(o, "sent").value_or(f.hex);
    if (!normalise_hex(f.sent)) return why = "bad \"sent\" hex", false;
    f.errors = static_cast<unsigned>(get_unsigned(o, "errors").value_or(0));
    f.overlap = get_bool(o, "overlap").value_or(false);
    f.rate_msps = static_cast<unsigned>(get_unsigned(o, "rate").value_or(0));
    out.push_back(std::move(f));
    return true;
  });
}

bool read_decode(const std::string &path, std::vector<delivered_frame> &out, std::string &error) {
  return for_each_object(path, error, [&](const json_object &o, std::string &why) {
    delivered_frame f;
    if (!read_shared_fields(o, f, why)) return false;
    out.push_back(std::move(f));
    return true;
  });
}

}  // namespace trevanix::score
