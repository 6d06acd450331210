/* trevanix.dll used the way a 32-bit Windows host uses it: loaded by name,
 * the six exports looked up with GetProcAddress and called through cdecl
 * function pointers, frames received by a cdecl callback.
 *
 * Besides the declared signatures, some calls go through pointers typed with
 * one uint32_t per 32-bit argument slot. That shows what the DLL really reads
 * and writes on the stack: 8-bit arguments are taken from the low byte only,
 * a 64-bit argument is two slots with the low half first, and the callback's
 * 8- and 16-bit arguments arrive zero-extended to full slots. */
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include <trevanix.h>

#include "mode_s_signal.h"

static int failures = 0;
#define CHECK(cond)                                                            \
  do {                                                                         \
    if (!(cond)) {                                                             \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                              \
    }                                                                          \
  } while (0)

/* The exports as declared. */
typedef adsb_parser *(__cdecl *create_fn)(uint8_t, uint32_t, uint8_t, float, uint8_t, uint8_t,
                                          message_callback, void *);
typedef void(__cdecl *delete_fn)(adsb_parser *);
typedef void(__cdecl *process_fn)(adsb_parser *, const uint16_t *, uint32_t);
typedef void(__cdecl *advance_fn)(adsb_parser *, uint64_t);
typedef uint64_t(__cdecl *get_timestamp_fn)(const adsb_parser *);
typedef uint32_t(__cdecl *get_tracked_count_fn)(const adsb_parser *);

/* The same, one uint32_t per argument slot. */
typedef void(__cdecl *slot_callback)(const uint8_t *data, uint32_t length, uint32_t address,
                                     uint32_t level, uint32_t timestamp_low,
                                     uint32_t timestamp_high, void *user_data);
typedef adsb_parser *(__cdecl *slot_create_fn)(uint32_t chip_samples, uint32_t timeout_s,
                                               uint32_t correction_level, float threshold,
                                               uint32_t confirm_level, uint32_t accept_weak,
                                               slot_callback callback, void *user_data);
typedef void(__cdecl *slot_advance_fn)(adsb_parser *, uint32_t low, uint32_t high);

static create_fn create;
static delete_fn destroy;
static process_fn process;
static advance_fn advance;
static get_timestamp_fn get_timestamp;
static get_tracked_count_fn get_tracked_count;

static FARPROC must_find(HMODULE dll, const char *name) {
  FARPROC f = GetProcAddress(dll, name);
  if (!f) {
    fprintf(stderr, "GetProcAddress(\"%s\") failed\n", name);
    ++failures;
  }
  return f;
}

/* ------------------------------------------------------------------------ */

enum { S = 12, WINDOW = 240 * S, MAX_FRAMES = 8 };

struct received {
  uint8_t data[14];
  uint32_t length, address, level; /* full slots when received by slot_callback */
  uint64_t timestamp;
};

struct host {
  unsigned frames;
  struct received got[MAX_FRAMES];
};

static struct received *next_slot(struct host *host) {
  return host->frames < MAX_FRAMES ? &host->got[host->frames] : NULL;
}

static void __cdecl on_frame(const uint8_t *data, uint8_t length, uint32_t address, uint16_t level,
                             uint64_t timestamp, void *user_data) {
  struct host *host = (struct host *)user_data;
  struct received *r = next_slot(host);
  if (r) {
    memcpy(r->data, data, length <= 14 ? length : 14);
    r->length = length;
    r->address = address;
    r->level = level;
    r->timestamp = timestamp;
  }
  ++host->frames;
}

static void __cdecl on_frame_slots(const uint8_t *data, uint32_t length, uint32_t address,
                                   uint32_t level, uint32_t timestamp_low,
                                   uint32_t timestamp_high, void *user_data) {
  struct host *host = (struct host *)user_data;
  struct received *r = next_slot(host);
  if (r) {
    memcpy(r->data, data, (length & 0xFF) <= 14 ? (length & 0xFF) : 14);
    r->length = length;
    r->address = address;
    r->level = level;
    r->timestamp = ((uint64_t)timestamp_high << 32) | timestamp_low;
  }
  ++host->frames;
}

/* ------------------------------------------------------------------------ */

/* Two DF 17 replies in a quiet stream: A clean, B with two wrong bits that
 * only two-bit repair (correction_level 2) mends. */
enum { A_PULSE = 1000, B_PULSE = A_PULSE + WINDOW + 500, STREAM = B_PULSE + 3 * WINDOW };
enum { AMPLITUDE = 100 };
static const uint32_t a_address = 0x4840D6u, b_address = 0x3C6586u;
static uint8_t a_frame[14], b_frame[14];
static uint16_t stream[STREAM];

static void render_stream(void) {
  static const uint8_t a_me[7] = {0x58, 0xB9, 0x86, 0xD0, 0xA3, 0x21, 0x85};
  static const uint8_t b_me[7] = {0x99, 0x11, 0x2A, 0x05, 0x38, 0x04, 0x12};
  uint8_t b_damaged[14];
  mode_s_build_df17(a_frame, a_address, a_me);
  mode_s_build_df17(b_frame, b_address, b_me);
  memcpy(b_damaged, b_frame, 14);
  b_damaged[5] ^= 0x10; /* bit 43 */
  b_damaged[9] ^= 0x02; /* bit 78 */
  mode_s_fill_quiet(stream, STREAM);
  mode_s_render(stream, A_PULSE, S, a_frame, 14, AMPLITUDE);
  mode_s_render(stream, B_PULSE, S, b_damaged, 14, AMPLITUDE);
}

/* Feeds the stream in two calls, with the counter advanced first so that
 * timestamps use both halves. */
static const uint64_t base = 0x100000005ull; /* 2^32 + 5 */

static void feed(adsb_parser *parser) {
  advance(parser, base);
  process(parser, stream, STREAM / 2);
  process(parser, stream + STREAM / 2, STREAM - STREAM / 2);
}

/* The reply rendered at first_pulse arrived as frame, with its timestamp a
 * few samples past first pulse + 240 chips (the filters' delay) and the level
 * its bits' contrast gives at that position. */
static void check_frame(const struct received *r, const uint8_t frame[14], uint32_t address,
                        size_t first_pulse) {
  uint64_t earliest = base + first_pulse + WINDOW;
  CHECK(r->length == 14);
  CHECK(memcmp(r->data, frame, 14) == 0);
  CHECK(r->address == address);
  CHECK(r->timestamp >= earliest && r->timestamp < earliest + 2 * S);
  if (r->timestamp >= earliest && r->timestamp < earliest + 2 * S)
    CHECK(r->level == mode_s_expected_level(stream, (size_t)(r->timestamp - base - WINDOW), S, 14));
  CHECK(r->level > 1 && r->level < 65535);
}

static void exports_are_undecorated(HMODULE dll) {
  CHECK(GetProcAddress(dll, "_adsb_parser_create") == NULL);
  CHECK(GetProcAddress(dll, "adsb_parser_create@32") == NULL);
  CHECK(GetProcAddress(dll, "_adsb_parser_process@12") == NULL);
}

static void null_and_zero_are_handled(void) {
  CHECK(create(0, 60, 1, 3.0f, 1, 0, on_frame, NULL) == NULL);
  destroy(NULL);
  process(NULL, stream, 16);
  advance(NULL, 5);
  CHECK(get_timestamp(NULL) == 0);
  CHECK(get_tracked_count(NULL) == 0);
}

/* A 64-bit argument is two slots, low half first, and a 64-bit result comes
 * back whole; carries cross into the upper half. */
static void advance_carries(HMODULE dll) {
  slot_advance_fn advance_slots = (slot_advance_fn)(void *)must_find(dll, "adsb_parser_advance");
  adsb_parser *parser = create(S, 60, 1, 3.0f, 1, 0, NULL, NULL);
  CHECK(parser != NULL);
  if (!parser || !advance_slots) return;
  advance(parser, 0xFFFFFFFFull);
  advance(parser, 6);
  CHECK(get_timestamp(parser) == 0x100000005ull);
  advance(parser, 0x100000005ull);
  CHECK(get_timestamp(parser) == 0x20000000Aull);
  advance_slots(parser, 5, 1);
  CHECK(get_timestamp(parser) == 0x30000000Full);
  destroy(parser);
}

/* Declared types: both replies arrive (B repaired), in order. */
static void frames_arrive(void) {
  struct host host;
  adsb_parser *parser;
  memset(&host, 0, sizeof host);
  parser = create(S, 60, 2, 3.0f, 1, 0, on_frame, &host);
  CHECK(parser != NULL);
  if (!parser) return;
  feed(parser);
  CHECK(host.frames == 2);
  if (host.frames == 2) {
    check_frame(&host.got[0], a_frame, a_address, A_PULSE);
    check_frame(&host.got[1], b_frame, b_address, B_PULSE);
  }
  CHECK(get_tracked_count(parser) == 2);
  CHECK(get_timestamp(parser) == base + STREAM);
  destroy(parser);
}

/* Creation through full slots with junk above each 8-bit argument's low
 * byte: the DLL must read chip_samples 12, correction_level 1 (so B, which
 * needs two-bit repair, is dropped), confirm_level 1 and accept_weak 0.
 * Read whole, these would be a huge chip count, two-bit repair and a
 * threshold no address reaches. The callback, declared with full slots,
 * sees length and level zero-extended and the timestamp low half first. */
static void slots_are_zero_extended(HMODULE dll) {
  slot_create_fn create_slots = (slot_create_fn)(void *)must_find(dll, "adsb_parser_create");
  struct host host;
  adsb_parser *parser;
  if (!create_slots) return;
  memset(&host, 0, sizeof host);
  parser = create_slots(0xABCDEF00u | S, 60, 0x12345601u, 3.0f, 0xFFFFFF01u, 0x7F7F7F00u,
                        on_frame_slots, &host);
  CHECK(parser != NULL);
  if (!parser) return;
  feed(parser);
  CHECK(host.frames == 1);
  if (host.frames == 1) {
    CHECK(host.got[0].length == 14); /* the whole slot */
    CHECK(host.got[0].level <= 0xFFFFu);
    check_frame(&host.got[0], a_frame, a_address, A_PULSE);
  }
  CHECK(get_tracked_count(parser) == 1);
  destroy(parser);
}

/* 32-bit Windows compilers keep the stack only 4-byte aligned, so a host may
 * call in with any multiple of 4 in the low bits of esp. Code inside the DLL
 * that keeps 16- or 32-byte vectors on the stack must realign it itself.
 * process is called here with each of the eight alignments modulo 32 and
 * must deliver what the aligned call delivers. */
static struct {
  process_fn f;
  adsb_parser *parser;
  const uint16_t *samples;
  uint32_t count;
  uint32_t shift;
} misaligned_call;

static void process_misaligned(adsb_parser *parser, const uint16_t *samples, uint32_t count,
                               uint32_t shift) {
  misaligned_call.f = process;
  misaligned_call.parser = parser;
  misaligned_call.samples = samples;
  misaligned_call.count = count;
  misaligned_call.shift = shift;
  /* esi is preserved by the callee (cdecl) and holds the caller's esp; the
   * operands are static, so they are addressed without esp. At entry the
   * callee sees esp = a 32-byte boundary - shift - 20 (4 bytes of padding,
   * three arguments, the return address): 12, 8, ... 16 modulo 32. */
  __asm__ volatile(
      "movl %%esp, %%esi\n\t"
      "andl $-32, %%esp\n\t"
      "subl %[shift], %%esp\n\t"
      "subl $4, %%esp\n\t"
      "pushl %[count]\n\t"
      "pushl %[samples]\n\t"
      "pushl %[parser]\n\t"
      "call *%[f]\n\t"
      "movl %%esi, %%esp\n\t"
      :
      : [f] "m"(misaligned_call.f), [parser] "m"(misaligned_call.parser),
        [samples] "m"(misaligned_call.samples), [count] "m"(misaligned_call.count),
        [shift] "m"(misaligned_call.shift)
      : "eax", "ecx", "edx", "esi", "memory", "cc");
}

static void any_stack_alignment_works(void) {
  uint32_t shift;
  for (shift = 0; shift < 32; shift += 4) {
    struct host host;
    adsb_parser *parser;
    memset(&host, 0, sizeof host);
    parser = create(S, 60, 2, 3.0f, 1, 0, on_frame, &host);
    CHECK(parser != NULL);
    if (!parser) return;
    advance(parser, base);
    process_misaligned(parser, stream, STREAM / 2, shift);
    process_misaligned(parser, stream + STREAM / 2, STREAM - STREAM / 2, shift);
    CHECK(host.frames == 2);
    if (host.frames == 2) {
      check_frame(&host.got[0], a_frame, a_address, A_PULSE);
      check_frame(&host.got[1], b_frame, b_address, B_PULSE);
    }
    destroy(parser);
  }
}

int main(void) {
  HMODULE dll = LoadLibraryA("trevanix.dll");
  if (!dll) {
    fprintf(stderr, "LoadLibraryA(\"trevanix.dll\") failed: error %lu\n", GetLastError());
    return 1;
  }
  create = (create_fn)(void *)must_find(dll, "adsb_parser_create");
  destroy = (delete_fn)(void *)must_find(dll, "adsb_parser_delete");
  process = (process_fn)(void *)must_find(dll, "adsb_parser_process");
  advance = (advance_fn)(void *)must_find(dll, "adsb_parser_advance");
  get_timestamp = (get_timestamp_fn)(void *)must_find(dll, "adsb_parser_get_timestamp");
  get_tracked_count =
      (get_tracked_count_fn)(void *)must_find(dll, "adsb_parser_get_tracked_count");
  if (failures) return 1;

  render_stream();
  exports_are_undecorated(dll);
  null_and_zero_are_handled();
  advance_carries(dll);
  frames_arrive();
  slots_are_zero_extended(dll);
  any_stack_alignment_works();

  FreeLibrary(dll);
  if (failures) {
    fprintf(stderr, "%d check(s) failed\n", failures);
    return 1;
  }
  puts("windows host test: all checks passed");
  return 0;
}
