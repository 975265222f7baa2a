// sorvane.check's native part: a file (or a stream's bytes) read through
// sorvane-check's own reader, the rows answered kept column by column in
// blocks of a fixed size, joined once into numpy arrays at the end.
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#define NPY_NO_DEPRECATED_API NPY_1_7_API_VERSION
#include <fcntl.h>
#include <numpy/arrayobject.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "check/checker.h"
#include "check/string_sink.h"
#include "python/native/check_module.h"

namespace sorvane::python {
namespace {

// Input is read in blocks of this size.
constexpr std::size_t kReadBlock = 1 << 20;

// Values kept where they never move: in one piece of the size the file
// allows at most, where it is known (its pages untouched are never taken),
// and otherwise in blocks of a fixed size, joined once at the end.
template <class T>
class Values {
 public:
  static constexpr std::size_t kBlock = 1 << 16;

  Values() = default;
  Values(const Values&) = delete;
  Values& operator=(const Values&) = delete;
  Values(Values&& other) noexcept { *this = std::move(other); }
  Values& operator=(Values&& other) noexcept {
    std::swap(piece_, other.piece_);
    std::swap(room_, other.room_);
    std::swap(blocks_, other.blocks_);
    std::swap(size_, other.size_);
    return *this;
  }
  ~Values() { std::free(piece_); }

  // Makes room for `most` values in one piece, where it can be had.
  void expect(std::size_t most) {
    if (most == 0 || most > SIZE_MAX / sizeof(T)) return;
    piece_ = static_cast<T*>(std::malloc(most * sizeof(T)));
    room_ = piece_ != nullptr ? most : 0;
  }
  void push(T value) {
    if (size_ < room_) {
      piece_[size_++] = value;
      return;
    }
    const std::size_t at = size_ - room_;
    if (at % kBlock == 0) blocks_.push_back(std::make_unique_for_overwrite<T[]>(kBlock));
    blocks_.back()[at % kBlock] = value;
    ++size_;
  }
  // Returns the values as a numpy array of `type`: the piece itself, cut to
  // size, where it holds them all.
  PyObject* array(int type) {
    npy_intp size = static_cast<npy_intp>(size_);
    if (piece_ != nullptr && blocks_.empty()) {
      void* data = std::realloc(piece_, std::max<std::size_t>(size_, 1) * sizeof(T));
      if (data != nullptr) piece_ = static_cast<T*>(data);
      PyObject* owner = PyCapsule_New(piece_, nullptr, [](PyObject* capsule) {
        std::free(PyCapsule_GetPointer(capsule, nullptr));
      });
      if (owner == nullptr) return nullptr;
      piece_ = nullptr;
      PyObject* array =
          PyArray_SimpleNewFromData(1, &size, type, PyCapsule_GetPointer(owner, nullptr));
      if (array == nullptr ||
          PyArray_SetBaseObject(reinterpret_cast<PyArrayObject*>(array), owner) < 0) {
        Py_XDECREF(array);
        Py_DECREF(owner);
        return nullptr;
      }
      return array;
    }
    PyObject* array = PyArray_SimpleNew(1, &size, type);
    if (array == nullptr) return nullptr;
    T* out = static_cast<T*>(PyArray_DATA(reinterpret_cast<PyArrayObject*>(array)));
    const std::size_t inPiece = std::min(room_, size_);
    if (inPiece > 0) std::memcpy(out, piece_, inPiece * sizeof(T));
    for (std::size_t i = 0; i < blocks_.size(); ++i) {
      const std::size_t n = std::min(kBlock, size_ - inPiece - i * kBlock);
      std::memcpy(out + inPiece + i * kBlock, blocks_[i].get(), n * sizeof(T));
    }
    return array;
  }

 private:
  T* piece_ = nullptr;
  std::size_t room_ = 0;
  std::vector<std::unique_ptr<T[]>> blocks_;
  std::size_t size_ = 0;
};

// The texts of a column, each its length and bytes, in blocks of about a
// megabyte.
class Texts {
 public:
  // Appends the value of `field`: its text, a quote written twice inside
  // its quotes made one.
  void push(const check::Field& field) {
    const std::string_view text = field.text;
    if (blocks_.empty() || blocks_.back().size() + text.size() + 4 > kBlock) {
      blocks_.emplace_back();
      blocks_.back().reserve(std::max(kBlock, text.size() + 4));
    }
    std::string& block = blocks_.back();
    const std::size_t at = block.size();
    block.append(4, '\0');
    const bool quoted = !field.raw.empty() && field.raw.front() == '"';
    for (std::size_t i = 0; i < text.size(); ++i) {
      block += text[i];
      if (quoted && text[i] == '"' && i + 1 < text.size() && text[i + 1] == '"') ++i;
    }
    const auto length = static_cast<std::uint32_t>(block.size() - at - 4);
    std::memcpy(block.data() + at, &length, 4);
    ++size_;
  }
  std::size_t size() const { return size_; }
  // Calls `take(text)` for each text, in order; stops when it returns false.
  template <class Take>
  bool each(Take take) const {
    for (const std::string& block : blocks_) {
      for (std::size_t at = 0; at < block.size();) {
        std::uint32_t length;
        std::memcpy(&length, block.data() + at, 4);
        if (!take(std::string_view(block).substr(at + 4, length))) return false;
        at += 4 + length;
      }
    }
    return true;
  }

 private:
  static constexpr std::size_t kBlock = 1 << 20;
  std::vector<std::string> blocks_;
  std::size_t size_ = 0;
};

// Keeps the rows answered, column by column, as the output has them.
class Columns final : public check::RowTaker {
 public:
  // The input is a file of `bytes` bytes: no more rows than it holds.
  void expectBytes(std::uint64_t bytes) { bytes_ = bytes; }

  void columns(std::span<const check::Column> columns) override {
    layout_.assign(columns.begin(), columns.end());
    texts_.resize(layout_.size());
    numbers_.resize(layout_.size());
    // A row takes at least a byte and a separator or line end a field.
    const auto fields = static_cast<std::uint64_t>(
        std::count_if(columns.begin(), columns.end(),
                      [](const check::Column& c) { return c.field != check::kNoField; }));
    const std::uint64_t most = bytes_ / (2 * std::max<std::uint64_t>(fields, 1)) + 1;
    if (bytes_ == 0 || most > SIZE_MAX) return;
    lines_.expect(static_cast<std::size_t>(most));
    direct_.expect(static_cast<std::size_t>(most));
    swapped_.expect(static_cast<std::size_t>(most));
    for (std::size_t i = 0; i < layout_.size(); ++i) {
      if (layout_[i].kind == check::ColumnKind::Input)
        numbers_[i].expect(static_cast<std::size_t>(most));
    }
  }

  void row(std::uint64_t line, const SignalInputs& in, SignalCodes codes,
           std::span<const check::Field> fields) override {
    const double values[] = {in.lineA,    in.lineB, in.levelA,  in.levelB,
                             in.lowerRef, in.pivot, in.upperRef};
    lines_.push(static_cast<std::int64_t>(line));
    direct_.push(static_cast<std::int8_t>(codes.direct));
    swapped_.push(static_cast<std::int8_t>(codes.swapped));
    for (std::size_t i = 0; i < layout_.size(); ++i) {
      const check::Column& column = layout_[i];
      if (column.kind == check::ColumnKind::Input) numbers_[i].push(values[column.input]);
      if (column.kind == check::ColumnKind::Text) texts_[i].push(fields[column.field]);
    }
  }

  // Returns a list of (name, array) for the columns, in order; null with
  // the error set when one cannot be made.
  PyObject* frameColumns() {
    PyObject* list = PyList_New(0);
    for (std::size_t i = 0; list != nullptr && i < layout_.size(); ++i) {
      const check::Column& column = layout_[i];
      const std::string name =
          column.name.empty() ? "column " + std::to_string(column.field + 1) : column.name;
      PyObject* array = arrayOf(i);
      PyObject* pair =
          array == nullptr
              ? nullptr
              : Py_BuildValue("(s#N)", name.data(), static_cast<Py_ssize_t>(name.size()), array);
      if (pair == nullptr || PyList_Append(list, pair) < 0) Py_CLEAR(list);
      Py_XDECREF(pair);
    }
    return list;
  }

 private:
  // The texts of column `i` as an array of str; the same text of a column
  // is one object. Bytes that are not UTF-8 (ANSI text) come as Python's
  // surrogate escapes, as os.fsdecode gives them.
  PyObject* textArray(std::size_t i) const {
    npy_intp size = static_cast<npy_intp>(texts_[i].size());
    PyObject* array = PyArray_SimpleNew(1, &size, NPY_OBJECT);
    if (array == nullptr) return nullptr;
    auto** out = static_cast<PyObject**>(PyArray_DATA(reinterpret_cast<PyArrayObject*>(array)));
    std::fill(out, out + size, nullptr);
    std::unordered_map<std::string_view, PyObject*> seen;
    const bool made = texts_[i].each([&](std::string_view text) {
      PyObject*& object = seen[text];
      if (object == nullptr) {
        object = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()),
                                      "surrogateescape");
        if (object == nullptr) return false;
      }
      Py_INCREF(object);
      *out++ = object;
      return true;
    });
    for (const auto& entry : seen) Py_XDECREF(entry.second);
    if (!made) Py_CLEAR(array);
    return array;
  }

  PyObject* arrayOf(std::size_t i) {
    switch (layout_[i].kind) {
      case check::ColumnKind::Line:
        return lines_.array(NPY_INT64);
      case check::ColumnKind::Input:
        return numbers_[i].array(NPY_DOUBLE);
      case check::ColumnKind::Analysis:
        return direct_.array(NPY_INT8);
      case check::ColumnKind::Analysis1:
        return swapped_.array(NPY_INT8);
      case check::ColumnKind::Text:
        break;
    }
    return textArray(i);
  }

  std::uint64_t bytes_ = 0;  // the file's size, where it is known
  std::vector<check::Column> layout_;
  Values<std::int64_t> lines_;
  Values<std::int8_t> direct_, swapped_;
  std::vector<Values<double>> numbers_;  // an Input column's, at its place
  std::vector<Texts> texts_;             // a Text column's, at its place
};

// The output nobody reads: the rows go to the Columns alone.
class NoSink final : public check::Sink {
 public:
  bool write(std::string_view) override { return true; }
};

// Raises the OSError of `error` for the file `name`. Returns null.
PyObject* fileError(int error, PyObject* name) {
  errno = error;
  return PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, name);
}

// Reads the file at `path` into `checker`. Returns false with the error set
// when it cannot be read or Ctrl-C stops it.
bool readFile(const std::string& path, PyObject* name, check::Checker& checker, Columns& columns) {
  int fd = -1, error = 0;
  // Opening a FIFO waits for its writer; Ctrl-C breaks it off with EINTR.
  for (;;) {
    Py_BEGIN_ALLOW_THREADS fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    error = errno;
    Py_END_ALLOW_THREADS if (fd >= 0 || error != EINTR) break;
    if (PyErr_CheckSignals() < 0) return false;
  }
  if (fd < 0) return fileError(error, name), false;
  struct stat status {};
  if (::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
    ::close(fd);
    return fileError(EISDIR, name), false;
  }
  if (S_ISREG(status.st_mode)) columns.expectBytes(static_cast<std::uint64_t>(status.st_size));
  std::vector<char> block(kReadBlock);
  bool read = true;
  while (read && !checker.settled()) {
    ssize_t got = 0;
    Py_BEGIN_ALLOW_THREADS got = ::read(fd, block.data(), block.size());
    error = errno;
    if (got > 0) checker.feed(std::string_view(block.data(), static_cast<std::size_t>(got)));
    Py_END_ALLOW_THREADS if (got == 0) break;
    if (got < 0 && error != EINTR) {
      fileError(error, name);
      read = false;
    } else if (PyErr_CheckSignals() < 0) {
      read = false;
    }
  }
  ::close(fd);
  return read;
}

// Reads `stream`, an object whose read(n) gives bytes (or str, taken as
// UTF-8), into `checker`. Returns false with the error set when it fails.
bool readStream(PyObject* stream, check::Checker& checker) {
  while (!checker.settled()) {
    PyObject* got = PyObject_CallMethod(stream, "read", "n", static_cast<Py_ssize_t>(kReadBlock));
    if (got == nullptr) return false;
    if (PyUnicode_Check(got))
      Py_SETREF(got, PyUnicode_AsEncodedString(got, "utf-8", "surrogateescape"));
    char* data = nullptr;
    Py_ssize_t size = 0;
    if (got == nullptr || PyBytes_AsStringAndSize(got, &data, &size) < 0) {
      Py_XDECREF(got);
      return false;
    }
    if (size > 0) {
      Py_BEGIN_ALLOW_THREADS checker.feed(std::string_view(data, static_cast<std::size_t>(size)));
      Py_END_ALLOW_THREADS
    }
    Py_DECREF(got);
    if (size == 0) return true;
    if (PyErr_CheckSignals() < 0) return false;
  }
  return true;
}

PyObject* checkRows(PyObject*, PyObject* args) {
  PyObject *pathObject = nullptr, *name = nullptr, *stream = nullptr;
  int allErrors = 0;
  if (!PyArg_ParseTuple(args, "OOpO", &pathObject, &name, &allErrors, &stream)) return nullptr;
  Columns columns;
  NoSink out;
  check::StringSink errors;
  check::Options options;
  options.allErrors = allErrors != 0;
  options.writeRows = false;
  options.rows = &columns;
  check::Checker checker(out, errors, signalCodes, options);
  bool read = false;
  if (stream != Py_None) {
    read = readStream(stream, checker);
  } else {
    char* path = nullptr;
    Py_ssize_t size = 0;
    if (PyBytes_AsStringAndSize(pathObject, &path, &size) < 0) return nullptr;
    read = readFile(std::string(path, static_cast<std::size_t>(size)), name, checker, columns);
  }
  if (!read) return nullptr;
  check::Summary summary;
  Py_BEGIN_ALLOW_THREADS summary = checker.finish();
  Py_END_ALLOW_THREADS std::string messages = std::move(errors.text);
  // As the command ends a run: an unusable header is its one message.
  if (!summary.headerFailed) {
    messages += "sorvane.check: " + check::summaryLine(summary, "all_errors=True") + "\n";
  }
  PyObject* frame = columns.frameColumns();
  if (frame == nullptr) return nullptr;
  return Py_BuildValue("(Ns#N)", PyBool_FromLong(summary.succeeded() ? 0 : 1), messages.data(),
                       static_cast<Py_ssize_t>(messages.size()), frame);
}

PyMethodDef methods[] = {
    {"check_rows", checkRows, METH_VARARGS,
     "check_rows(path: bytes, name, all_errors: bool, stream) -> tuple\n\n"
     "Reads the file at path (name, as the caller gave it, names it in an OSError),\n"
     "or stream's read() when stream is not None, through sorvane-check's reader.\n"
     "Returns (failed, messages, columns): whether a row was bad or the header\n"
     "unusable, what sorvane-check would write on standard error, and the columns\n"
     "of its output as (name, array) pairs: line (int64), the file's own columns\n"
     "(str) with the seven inputs (float64) among them, Analysis and Analysis1 (int8)."},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

int addCheck(PyObject* module) {
  if (_import_array() < 0) return -1;
  return PyModule_AddFunctions(module, methods);
}

}  // namespace sorvane::python
