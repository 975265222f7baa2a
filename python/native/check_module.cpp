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
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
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
  // Adds `offset` to every value.
  void add(T offset) {
    for (std::size_t i = 0; i < std::min(room_, size_); ++i) piece_[i] += offset;
    for (std::size_t i = room_; i < size_; ++i)
      blocks_[(i - room_) / kBlock][(i - room_) % kBlock] += offset;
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

  // Adds `offset` to every line number: the rows of a part of the file.
  void shiftLines(std::int64_t offset) { lines_.add(offset); }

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

// Opens the file at `path` for reading, with its `status`. Returns -1 with
// the error set when it cannot be read or Ctrl-C stops the wait for it.
int openFile(const std::string& path, PyObject* name, struct stat& status) {
  int fd = -1, error = 0;
  // Opening a FIFO waits for its writer; Ctrl-C breaks it off with EINTR.
  for (;;) {
    Py_BEGIN_ALLOW_THREADS fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    error = errno;
    Py_END_ALLOW_THREADS if (fd >= 0 || error != EINTR) break;
    if (PyErr_CheckSignals() < 0) return -1;
  }
  if (fd < 0) return fileError(error, name), -1;
  if (::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
    ::close(fd);
    return fileError(EISDIR, name), -1;
  }
  return fd;
}

// Reads the file open at `fd` into `checker`. Returns false with the error
// set when it cannot be read or Ctrl-C stops it.
bool readFile(int fd, PyObject* name, check::Checker& checker) {
  std::vector<char> block(kReadBlock);
  while (!checker.settled()) {
    ssize_t got = 0;
    int error = 0;
    Py_BEGIN_ALLOW_THREADS got = ::read(fd, block.data(), block.size());
    error = errno;
    if (got > 0) checker.feed(std::string_view(block.data(), static_cast<std::size_t>(got)));
    Py_END_ALLOW_THREADS if (got == 0) break;
    if (got < 0 && error != EINTR) return fileError(error, name), false;
    if (PyErr_CheckSignals() < 0) return false;
  }
  return true;
}

// A file this large or larger is read in parts, each on a thread of its own.
constexpr std::uint64_t kPartBytes = 4 << 20;

// One part of a file, read after the file's header line.
struct Part {
  std::uint64_t from = 0, to = 0;  // its bytes
  Columns columns;
  check::Summary summary;
  std::uint64_t lines = 0;  // the lines read, the header's among them
  char mark = 0;            // the decimal mark its numbers have; 0 for none
  bool whole = false;       // read to its end, without a message
};

// The parts being read: how many are done, and whether Ctrl-C stops them.
struct Reading {
  std::atomic<std::size_t> done{0};
  std::atomic<bool> stop{false};
};

// Reads the part of the file open at `fd`, after `header` where given.
void readPart(int fd, std::string_view header, Part& part, Reading& reading) noexcept {
  struct Done {
    Reading& reading;
    ~Done() { ++reading.done; }
  } done{reading};
  try {
    NoSink out;
    check::StringSink errors;
    check::Options options;
    options.writeRows = false;
    options.rows = &part.columns;
    part.columns.expectBytes(part.to - part.from + header.size());
    check::Checker checker(out, errors, signalCodes, options);
    checker.feed(header);
    std::vector<char> block(kReadBlock);
    for (std::uint64_t at = part.from; at < part.to && !checker.settled();) {
      if (reading.stop) return;
      const ssize_t got =
          ::pread(fd, block.data(), std::min<std::uint64_t>(block.size(), part.to - at),
                  static_cast<off_t>(at));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return;  // read again in one piece, which says what fails
      checker.feed(std::string_view(block.data(), static_cast<std::size_t>(got)));
      at += static_cast<std::uint64_t>(got);
    }
    part.summary = checker.finish();
    part.lines = checker.lines();
    part.mark = checker.inputMark();
    part.whole = errors.text.empty();
  } catch (...) {
    part.whole = false;
  }
}

// The columns of several parts' rows as one list of (name, array): each
// column's arrays joined. Returns null with the error set when they cannot be.
PyObject* joinedColumns(std::vector<Part>& parts) {
  std::vector<PyObject*> lists;
  PyObject* joined = nullptr;
  for (Part& part : parts) {
    lists.push_back(part.columns.frameColumns());
    if (lists.back() == nullptr) break;
  }
  if (lists.back() != nullptr) joined = PyList_New(0);
  for (Py_ssize_t column = 0; joined != nullptr && column < PyList_GET_SIZE(lists[0]); ++column) {
    PyObject* arrays = PyList_New(0);
    for (PyObject* list : lists) {
      if (arrays != nullptr &&
          PyList_Append(arrays, PyTuple_GET_ITEM(PyList_GET_ITEM(list, column), 1)) < 0) {
        Py_CLEAR(arrays);
      }
    }
    PyObject* array = arrays == nullptr ? nullptr : PyArray_Concatenate(arrays, 0);
    Py_XDECREF(arrays);
    PyObject* name = PyTuple_GET_ITEM(PyList_GET_ITEM(lists[0], column), 0);
    PyObject* pair = array == nullptr ? nullptr : Py_BuildValue("(ON)", name, array);
    if (pair == nullptr || PyList_Append(joined, pair) < 0) Py_CLEAR(joined);
    Py_XDECREF(pair);
  }
  for (PyObject* list : lists) Py_XDECREF(list);
  return joined;
}

// Reads the file of `size` bytes open at `fd` in parts, one a thread: the
// first with the header, each other after the header line. Returns its
// columns, as check_rows does; null with no error set where the parts'
// rows may not be what one reading gives (a bad row or a message, decimal
// marks that differ, a read that failed, UTF-16): the file is then read in
// one piece, which says what is wrong; null with the error set on a fault.
PyObject* readInParts(int fd, std::uint64_t size, std::uint64_t& answered) {
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  std::vector<Part> parts(
      static_cast<std::size_t>(std::min<std::uint64_t>({cores, 8, size / kPartBytes})));
  if (parts.size() < 2) return nullptr;
  // UTF-8 (or ANSI) or UTF-16, whose line feed takes a whole code unit;
  // UTF-32 is refused by the reader.
  std::string head(static_cast<std::size_t>(std::min<std::uint64_t>(size, kReadBlock)), '\0');
  if (::pread(fd, head.data(), head.size(), 0) != static_cast<ssize_t>(head.size())) return nullptr;
  std::string marked;  // the byte-order mark a part starts with
  std::string_view lf = "\n";
  if (head.starts_with("\xFF\xFE") || head.starts_with("\xFE\xFF")) {
    marked = head.substr(0, 2);
    lf = marked[0] == '\xFF' ? std::string_view("\n\0", 2) : std::string_view("\0\n", 2);
  }
  if (head.starts_with(std::string_view("\xFF\xFE\0\0", 4)) || head.starts_with('\0'))
    return nullptr;
  // Returns the offset after the first line feed in `text` from `from`, on
  // a code unit's boundary as `text` starts on one; npos for none.
  const auto pastLineFeed = [lf](std::string_view text, std::size_t from) {
    std::size_t at = text.find(lf, from);
    while (at != std::string_view::npos && at % lf.size() != 0) at = text.find(lf, at + 1);
    return at == std::string_view::npos ? at : at + lf.size();
  };
  // The header: the first line that is not blank, as a reader finds it.
  NoSink out;
  check::StringSink errors;
  check::Options options;
  options.writeRows = false;
  // A reader's state is large: it stays off a caller's stack, which may be
  // a small thread's.
  const auto probe = std::make_unique<check::Checker>(out, errors, signalCodes, options);
  std::size_t line = 0, next = 0;
  while (probe->separator() == 0 && !probe->settled()) {
    line = next;
    next = pastLineFeed(head, line);
    if (next == std::string::npos) return nullptr;
    probe->feed(std::string_view(head).substr(line, next - line));
  }
  if (probe->separator() == 0) return nullptr;
  std::string header = head.substr(line, next - line);
  if (line == 0) header.erase(0, header.starts_with("\xEF\xBB\xBF") ? 3 : marked.size());
  header.insert(0, marked);
  // Each part ends after a line feed.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    std::uint64_t at = std::max<std::uint64_t>(next + (size - next) * (i + 1) / parts.size(),
                                               i == 0 ? next : parts[i - 1].to);
    at -= at % lf.size();
    std::string window(64 * 1024, '\0');
    const ssize_t got = ::pread(fd, window.data(), window.size(), static_cast<off_t>(at));
    if (got <= 0) return nullptr;
    window.resize(static_cast<std::size_t>(got));
    const std::size_t end = pastLineFeed(window, 0);
    if (end == std::string::npos || at + end >= size) return nullptr;
    parts[i].to = parts[i + 1].from = at + end;
  }
  parts.back().to = size;
  // Ctrl-C stops the parts while the main thread waits for them.
  Reading reading;
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    threads.emplace_back(readPart, fd, i == 0 ? std::string_view() : std::string_view(header),
                         std::ref(parts[i]), std::ref(reading));
  }
  while (reading.done < parts.size()) {
    Py_BEGIN_ALLOW_THREADS std::this_thread::sleep_for(std::chrono::milliseconds(5));
    Py_END_ALLOW_THREADS if (!reading.stop && PyErr_CheckSignals() < 0) reading.stop = true;
  }
  for (std::thread& thread : threads) thread.join();
  if (reading.stop) return nullptr;  // with the error Ctrl-C raised
  // One reading gives these rows where each part's were all answered and
  // their decimal marks agree.
  char mark = 0;
  std::int64_t before = 0;  // the lines before a part
  for (Part& part : parts) {
    if (!part.whole || !part.summary.succeeded() ||
        (part.mark != 0 && mark != 0 && part.mark != mark)) {
      return nullptr;
    }
    if (part.mark != 0) mark = part.mark;
    // A part's first line is the header read before it.
    const std::int64_t read = &part == &parts.front() ? 0 : 1;
    part.columns.shiftLines(before - read);
    before += static_cast<std::int64_t>(part.lines) - read;
    answered += part.summary.answered;
  }
  return joinedColumns(parts);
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

// Returns what check_rows returns for a run that did what `summary` says,
// its messages those written before the summary.
PyObject* result(const check::Summary& summary, std::string messages, PyObject* columns) {
  if (columns == nullptr) return nullptr;
  // As the command ends a run: an unusable header is its one message.
  if (!summary.headerFailed) {
    messages += "sorvane.check: " + check::summaryLine(summary, "all_errors=True") + "\n";
  }
  return Py_BuildValue("(Ns#N)", PyBool_FromLong(summary.succeeded() ? 0 : 1), messages.data(),
                       static_cast<Py_ssize_t>(messages.size()), columns);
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
  const auto checker = std::make_unique<check::Checker>(out, errors, signalCodes, options);
  bool read = false;
  if (stream != Py_None) {
    read = readStream(stream, *checker);
  } else {
    char* path = nullptr;
    Py_ssize_t size = 0;
    if (PyBytes_AsStringAndSize(pathObject, &path, &size) < 0) return nullptr;
    struct stat status {};
    const int fd = openFile(std::string(path, static_cast<std::size_t>(size)), name, status);
    if (fd < 0) return nullptr;
    if (S_ISREG(status.st_mode)) {
      const auto bytes = static_cast<std::uint64_t>(status.st_size);
      check::Summary parts;
      PyObject* joined = readInParts(fd, bytes, parts.answered);
      if (joined != nullptr || PyErr_Occurred() != nullptr) {
        ::close(fd);
        if (joined == nullptr || PyErr_CheckSignals() < 0) return Py_XDECREF(joined), nullptr;
        return result(parts, "", joined);
      }
      columns.expectBytes(bytes);
    }
    read = readFile(fd, name, *checker);
    ::close(fd);
  }
  if (!read) return nullptr;
  check::Summary summary;
  Py_BEGIN_ALLOW_THREADS summary = checker->finish();
  Py_END_ALLOW_THREADS return result(summary, std::move(errors.text), columns.frameColumns());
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
