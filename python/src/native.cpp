// trevanix._native: one library parser per object. Frames are collected by
// a C++ callback into a vector of fixed records and handed to Python as one
// numpy structured array per call, so no Python code runs per frame. The
// library runs with the interpreter lock released; a second thread that
// touches a parser while a call is running gets RuntimeError rather than
// overlapping calls on one library handle.
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#define NPY_NO_DEPRECATED_API NPY_1_7_API_VERSION
#include <numpy/arrayobject.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "decode/frame_format.h"
#include "decode/repeat_holdback.h"
#include "trevanix.h"

namespace {

using trevanix::tool::decoded_frame;
using trevanix::tool::repeat_holdback;

// One frame as the Python side sees it; the dtype is built from the layout
// exported below, so the two cannot drift apart.
struct frame_record {
  uint8_t data[14];
  uint8_t length;
  uint32_t address;
  uint16_t level;
  uint64_t timestamp;  // sample timestamp as delivered
  uint64_t mlat;       // 12 MHz multilateration time
};

struct parser_state {
  adsb_parser *parser = nullptr;
  unsigned chip_samples = 0;
  bool holdback_enabled = false;
  repeat_holdback holdback;
  std::vector<frame_record> frames;   // this call's frames; capacity reused
  std::vector<uint16_t> pending;      // with the holdback: samples waiting for a full call
  std::vector<uint16_t> final_block;  // samples + end-of-stream mid-scale
  bool lost_frames = false;           // a frame could not be stored
};

// With the holdback, the library is called with at least this many samples,
// as the decode command does (one frame window at 24 MS/s): the rule that a
// held frame is final after one more call needs every call to outlast the
// spread of one reply's repeats.
constexpr size_t min_call_samples = 240 * 12;

struct native_parser {
  PyObject_HEAD
  parser_state *state;
  std::atomic<bool> busy;
};

PyArray_Descr *frame_descr = nullptr;  // set once by set_frame_dtype

void keep(parser_state &s, const decoded_frame &f) {
  frame_record r{};
  std::memcpy(r.data, f.data, f.length);
  r.length = f.length;
  r.address = f.address;
  r.level = f.level;
  r.timestamp = f.timestamp;
  r.mlat = trevanix::tool::mlat_ticks(f.timestamp, s.chip_samples);
  try {
    s.frames.push_back(r);
  } catch (const std::bad_alloc &) {
    s.lost_frames = true;  // never let an exception cross the library
  }
}

void TREVANIX_CALL on_frame(const uint8_t *data, uint8_t length, uint32_t address, uint16_t level,
                            uint64_t timestamp, void *user_data) {
  auto &s = *static_cast<parser_state *>(user_data);
  decoded_frame f = trevanix::tool::frame_from_callback(data, length, address, level, timestamp);
  if (!s.holdback_enabled) {
    keep(s, f);
  } else if (auto released = holdback_offer(s.holdback, f)) {
    keep(s, *released);
  }
}

// One library call; runs without the interpreter lock.
void run_block(parser_state &s, const uint16_t *samples, uint32_t count) {
  adsb_parser_process(s.parser, samples, count);
  if (s.holdback_enabled) {
    if (auto released = holdback_end_call(s.holdback)) keep(s, *released);
  }
}

// A block from the host. With the holdback, short blocks are gathered into
// calls of at least min_call_samples; the pending buffer never holds more.
void take_block(parser_state &s, const uint16_t *samples, size_t count) {
  if (!s.holdback_enabled) {
    run_block(s, samples, static_cast<uint32_t>(count));
    return;
  }
  if (!s.pending.empty()) {
    const size_t take = std::min(count, min_call_samples - s.pending.size());
    s.pending.insert(s.pending.end(), samples, samples + take);
    samples += take;
    count -= take;
    if (s.pending.size() < min_call_samples) return;
    run_block(s, s.pending.data(), static_cast<uint32_t>(s.pending.size()));
    s.pending.clear();
  }
  if (count >= min_call_samples) {
    run_block(s, samples, static_cast<uint32_t>(count));
  } else {
    s.pending.assign(samples, samples + count);
  }
}

// Decodes what is pending as a call of its own (before a jump of the counter).
void run_pending(parser_state &s) {
  if (s.pending.empty()) return;
  run_block(s, s.pending.data(), static_cast<uint32_t>(s.pending.size()));
  s.pending.clear();
}

// Marks the parser busy for the calling thread, or raises.
bool enter(native_parser *self) {
  if (self->state == nullptr) {
    PyErr_SetString(PyExc_ValueError, "the parser is closed");
    return false;
  }
  if (self->busy.exchange(true)) {
    PyErr_SetString(PyExc_RuntimeError,
                    "the parser is in use by another thread; a stream's blocks must come from one thread");
    return false;
  }
  return true;
}

void leave(native_parser *self) { self->busy.store(false); }

// The collected frames as a new structured array (empty when none).
PyObject *take_frames(parser_state &s) {
  if (s.lost_frames) {
    s.lost_frames = false;
    s.frames.clear();
    return PyErr_NoMemory();
  }
  npy_intp n = static_cast<npy_intp>(s.frames.size());
  Py_INCREF(frame_descr);  // PyArray_NewFromDescr steals it
  PyObject *array = PyArray_NewFromDescr(&PyArray_Type, frame_descr, 1, &n, nullptr, nullptr, 0, nullptr);
  if (array != nullptr && n > 0) {
    std::memcpy(PyArray_DATA(reinterpret_cast<PyArrayObject *>(array)), s.frames.data(),
                s.frames.size() * sizeof(frame_record));
  }
  s.frames.clear();
  return array;
}

// Reads a 1-D C-contiguous buffer of native uint16 (the Python side has
// converted whatever it was given).
bool get_samples(PyObject *obj, Py_buffer &view) {
  if (PyObject_GetBuffer(obj, &view, PyBUF_C_CONTIGUOUS | PyBUF_FORMAT) != 0) return false;
  const bool u16 = view.itemsize == 2 && view.format != nullptr &&
                   (std::strcmp(view.format, "H") == 0 || std::strcmp(view.format, "=H") == 0);
  if (!u16 || view.ndim != 1) {
    PyBuffer_Release(&view);
    PyErr_SetString(PyExc_TypeError, "samples must be a 1-D contiguous buffer of native uint16");
    return false;
  }
  if (static_cast<uint64_t>(view.shape[0]) > UINT32_MAX) {
    PyBuffer_Release(&view);
    PyErr_SetString(PyExc_ValueError, "a call takes at most 2**32 - 1 samples; split the stream into blocks");
    return false;
  }
  return true;
}

void release_state(native_parser *self) {
  if (self->state == nullptr) return;
  adsb_parser_delete(self->state->parser);
  delete self->state;
  self->state = nullptr;
}

// --- methods -----------------------------------------------------------------

int parser_init(native_parser *self, PyObject *args, PyObject *) {
  unsigned chip_samples = 0, timeout = 0, correction = 0, confirm = 0;
  float threshold = 0;
  int accept_weak = 0, holdback = 0;
  if (!PyArg_ParseTuple(args, "IIIfIpp", &chip_samples, &timeout, &correction, &threshold, &confirm, &accept_weak,
                        &holdback))
    return -1;
  if (chip_samples == 0 || chip_samples > 255 || correction > 255 || confirm > 255) {
    PyErr_SetString(PyExc_ValueError, "chip_samples, correction and confirm must fit in 8 bits (chip_samples > 0)");
    return -1;
  }
  if (self->busy.load()) {
    PyErr_SetString(PyExc_RuntimeError, "the parser is in use by another thread");
    return -1;
  }
  release_state(self);
  auto *s = new (std::nothrow) parser_state;
  if (s == nullptr) {
    PyErr_NoMemory();
    return -1;
  }
  try {
    s->pending.reserve(min_call_samples);  // never reallocated without the interpreter lock
  } catch (const std::bad_alloc &) {
    delete s;
    PyErr_NoMemory();
    return -1;
  }
  s->chip_samples = chip_samples;
  s->holdback_enabled = holdback != 0;
  s->holdback.chip_samples = chip_samples;
  s->parser = adsb_parser_create(static_cast<uint8_t>(chip_samples), timeout, static_cast<uint8_t>(correction),
                                 threshold, static_cast<uint8_t>(confirm), accept_weak ? 1 : 0, on_frame, s);
  if (s->parser == nullptr) {
    delete s;
    PyErr_NoMemory();
    return -1;
  }
  self->state = s;
  return 0;
}

// Reads the samples and marks the parser busy, or raises.
bool begin_samples_call(native_parser *self, PyObject *samples, Py_buffer &view) {
  if (!get_samples(samples, view)) return false;
  if (!enter(self)) {
    PyBuffer_Release(&view);
    return false;
  }
  return true;
}

PyObject *parser_process(native_parser *self, PyObject *samples) {
  Py_buffer view;
  if (!begin_samples_call(self, samples, view)) return nullptr;
  parser_state &s = *self->state;
  Py_BEGIN_ALLOW_THREADS
  take_block(s, static_cast<const uint16_t *>(view.buf), static_cast<size_t>(view.shape[0]));
  Py_END_ALLOW_THREADS
  PyBuffer_Release(&view);
  PyObject *frames = take_frames(s);
  leave(self);
  return frames;
}

// The end of the stream: the given samples and 240*S mid-scale samples in
// one call (as the decode command makes its last call), then whatever the
// holdback still holds.
PyObject *parser_finish(native_parser *self, PyObject *samples) {
  Py_buffer view;
  if (!begin_samples_call(self, samples, view)) return nullptr;
  parser_state &s = *self->state;
  const size_t n = static_cast<size_t>(view.shape[0]);
  const size_t waiting = s.pending.size();
  const size_t total = waiting + n + 240 * s.chip_samples;
  bool stored = total <= UINT32_MAX;
  if (stored) {
    try {
      s.final_block.assign(total, uint16_t{2048});
    } catch (const std::bad_alloc &) {
      stored = false;
    }
  }
  if (!stored) {
    PyBuffer_Release(&view);
    leave(self);
    PyErr_SetString(PyExc_MemoryError, "no room for the last block and its end-of-stream samples");
    return nullptr;
  }
  std::copy(s.pending.begin(), s.pending.end(), s.final_block.begin());
  s.pending.clear();
  if (n > 0) std::memcpy(s.final_block.data() + waiting, view.buf, n * sizeof(uint16_t));
  PyBuffer_Release(&view);
  Py_BEGIN_ALLOW_THREADS
  run_block(s, s.final_block.data(), static_cast<uint32_t>(total));
  if (s.holdback_enabled) {
    if (auto last = holdback_release(s.holdback)) keep(s, *last);
  }
  Py_END_ALLOW_THREADS
  s.final_block.clear();
  s.final_block.shrink_to_fit();
  PyObject *frames = take_frames(s);
  leave(self);
  return frames;
}

PyObject *parser_advance(native_parser *self, PyObject *arg) {
  const unsigned long long n = PyLong_AsUnsignedLongLong(arg);
  if (n == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return nullptr;
  if (!enter(self)) return nullptr;
  parser_state &s = *self->state;
  Py_BEGIN_ALLOW_THREADS
  run_pending(s);  // the waiting samples come before the skipped ones
  Py_END_ALLOW_THREADS
  adsb_parser_advance(s.parser, n);
  leave(self);  // frames released here are returned by the next call
  Py_RETURN_NONE;
}

PyObject *parser_close(native_parser *self, PyObject *) {
  if (self->state == nullptr) Py_RETURN_NONE;
  if (!enter(self)) return nullptr;
  release_state(self);
  leave(self);
  Py_RETURN_NONE;
}

PyObject *parser_timestamp(native_parser *self, void *) {
  if (!enter(self)) return nullptr;
  // Samples taken in, whether decoded yet or waiting for a full call.
  const uint64_t t = adsb_parser_get_timestamp(self->state->parser) + self->state->pending.size();
  leave(self);
  return PyLong_FromUnsignedLongLong(t);
}

PyObject *parser_tracked(native_parser *self, void *) {
  if (!enter(self)) return nullptr;
  const uint32_t n = adsb_parser_get_tracked_count(self->state->parser);
  leave(self);
  return PyLong_FromUnsignedLong(n);
}

PyObject *parser_closed(native_parser *self, void *) { return PyBool_FromLong(self->state == nullptr); }

PyObject *parser_new(PyTypeObject *type, PyObject *, PyObject *) {
  auto *self = reinterpret_cast<native_parser *>(type->tp_alloc(type, 0));
  if (self == nullptr) return nullptr;
  self->state = nullptr;
  new (&self->busy) std::atomic<bool>(false);
  return reinterpret_cast<PyObject *>(self);
}

void parser_dealloc(native_parser *self) {
  release_state(self);
  self->busy.~atomic();
  Py_TYPE(self)->tp_free(reinterpret_cast<PyObject *>(self));
}

PyMethodDef parser_methods[] = {
    {"process", reinterpret_cast<PyCFunction>(parser_process), METH_O,
     "process(samples) -> frames of this call (samples: 1-D contiguous native uint16)"},
    {"finish", reinterpret_cast<PyCFunction>(parser_finish), METH_O,
     "finish(samples) -> frames of samples plus the end-of-stream mid-scale samples, in one call"},
    {"advance", reinterpret_cast<PyCFunction>(parser_advance), METH_O, "advance(n): decodes the samples still waiting (their frames come with the next call), then adds n to the counter"},
    {"close", reinterpret_cast<PyCFunction>(parser_close), METH_NOARGS, "close(): release the library parser"},
    {nullptr, nullptr, 0, nullptr}};

PyGetSetDef parser_getset[] = {
    {"timestamp", reinterpret_cast<getter>(parser_timestamp), nullptr, "the sample counter", nullptr},
    {"tracked", reinterpret_cast<getter>(parser_tracked), nullptr, "addresses currently confirmed", nullptr},
    {"closed", reinterpret_cast<getter>(parser_closed), nullptr, "True once closed", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr}};

PyTypeObject parser_type = {PyVarObject_HEAD_INIT(nullptr, 0)};

// --- module ------------------------------------------------------------------

PyObject *set_frame_dtype(PyObject *, PyObject *arg) {
  PyArray_Descr *descr = nullptr;
  if (!PyArray_DescrConverter(arg, &descr)) return nullptr;
  if (descr->elsize != static_cast<int>(sizeof(frame_record))) {
    Py_DECREF(descr);
    PyErr_SetString(PyExc_ValueError, "the frame dtype does not match the native record size");
    return nullptr;
  }
  Py_XDECREF(frame_descr);
  frame_descr = descr;
  Py_RETURN_NONE;
}

PyObject *frame_layout() {
  return Py_BuildValue("{s:n,s:n,s:n,s:n,s:n,s:n,s:n}", "itemsize", Py_ssize_t{sizeof(frame_record)}, "data",
                       Py_ssize_t{offsetof(frame_record, data)}, "length", Py_ssize_t{offsetof(frame_record, length)},
                       "address", Py_ssize_t{offsetof(frame_record, address)}, "level",
                       Py_ssize_t{offsetof(frame_record, level)}, "timestamp",
                       Py_ssize_t{offsetof(frame_record, timestamp)}, "mlat", Py_ssize_t{offsetof(frame_record, mlat)});
}

PyMethodDef module_methods[] = {
    {"set_frame_dtype", set_frame_dtype, METH_O, "set_frame_dtype(dtype): the dtype of returned frame arrays"},
    {nullptr, nullptr, 0, nullptr}};

PyModuleDef module_def = {PyModuleDef_HEAD_INIT, "trevanix._native",
                          "The library's parser, collecting frames natively.", -1, module_methods,
                          nullptr, nullptr, nullptr, nullptr};

}  // namespace

PyMODINIT_FUNC PyInit__native(void) {
  import_array();
  parser_type.tp_name = "trevanix._native.Parser";
  parser_type.tp_basicsize = sizeof(native_parser);
  parser_type.tp_flags = Py_TPFLAGS_DEFAULT;
  parser_type.tp_doc = "Parser(chip_samples, timeout, correction, threshold, confirm, accept_weak, holdback)";
  parser_type.tp_new = parser_new;
  parser_type.tp_init = reinterpret_cast<initproc>(parser_init);
  parser_type.tp_dealloc = reinterpret_cast<destructor>(parser_dealloc);
  parser_type.tp_methods = parser_methods;
  parser_type.tp_getset = parser_getset;
  if (PyType_Ready(&parser_type) < 0) return nullptr;

  PyObject *m = PyModule_Create(&module_def);
  if (m == nullptr) return nullptr;
  PyObject *layout = frame_layout();
  if (layout == nullptr || PyModule_AddObject(m, "FRAME_LAYOUT", layout) < 0) {
    Py_XDECREF(layout);
    Py_DECREF(m);
    return nullptr;
  }
  Py_INCREF(&parser_type);
  if (PyModule_AddObject(m, "Parser", reinterpret_cast<PyObject *>(&parser_type)) < 0) {
    Py_DECREF(&parser_type);
    Py_DECREF(m);
    return nullptr;
  }
  return m;
}
