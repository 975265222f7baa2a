// sorvane._native: the signal rule as numpy ufuncs with fixed loops, the
// exact widening of other number types to float64, the choice of the vector
// path the rule takes, and sorvane-check's reader and command. Only numpy's
// public C API is used: the ufuncs are made once and never changed.
#define PY_SSIZE_T_CLEAN
#include <Python.h>
// Restricts numpy's headers to the API not deprecated as of 1.7, so only accessor macros such as
// PyArray_TYPE and PyArray_DESCR are used on arrays.
#define NPY_NO_DEPRECATED_API NPY_1_7_API_VERSION
#include <numpy/arrayobject.h>
#include <numpy/ufuncobject.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "check/checker.h"
#include "python/native/check_module.h"
#include "python/native/command.h"
#include "python/native/rows.h"
#include "python/native/widen.h"
#include "sorvane_version.h"

namespace sorvane::python {
namespace {

// numpy's number types, by type number, and the Source each is: the types
// the rule takes. The widen ufunc has a loop for each but the last.
struct NumpyType {
  // A numpy type number and the Source its values are read as. sourceOfArray returns the first
  // entry whose number matches.
  int type;
  Source source;
};
// Float64 must stay the last entry. kWidened leaves out exactly the last entry, and
// fillWidenTables builds widen's tables from the others by position.
constexpr NumpyType kNumpyTypes[] = {
    {NPY_BOOL, Source::Bool},
    {NPY_BYTE, sourceOf<npy_byte>()},
    {NPY_UBYTE, sourceOf<npy_ubyte>()},
    {NPY_SHORT, sourceOf<npy_short>()},
    {NPY_USHORT, sourceOf<npy_ushort>()},
    {NPY_INT, sourceOf<npy_int>()},
    {NPY_UINT, sourceOf<npy_uint>()},
    {NPY_LONG, sourceOf<npy_long>()},
    {NPY_ULONG, sourceOf<npy_ulong>()},
    {NPY_LONGLONG, sourceOf<npy_longlong>()},
    {NPY_ULONGLONG, sourceOf<npy_ulonglong>()},
    {NPY_HALF, Source::Float16},
    {NPY_FLOAT, Source::Float32},
    {NPY_DOUBLE, Source::Float64},
};
// With the fourteen entries above this is 13, so widen gets 13 loops and widenTypes holds 26 type
// numbers.
constexpr std::size_t kWidened = std::size(kNumpyTypes) - 1;

// The Source of an array's values, or false for a type the rule does not take.
bool sourceOfArray(PyArrayObject* array, Source& source) {
  // This is a linear scan in table order, so the first entry with the array's type number wins.
  for (const NumpyType& type : kNumpyTypes) {
    if (type.type == PyArray_TYPE(array)) {
      source = type.source;
      return true;
    }
  }
  // On a miss `source` is left as it was; callers must check the result before using it.
  return false;
}

// The loops of analysis and analysis1: seven inputs of one float format, an
// int8 code out. `data` points to the ufunc's Variant.
template <Source kSource>
void answerLoop(char** args, const npy_intp* dimensions, const npy_intp* steps, void* data) {
  // Value-initialised, so where, every missing mask and the code slot this loop does not fill stay
  // null or zero. Only the slot the Variant names receives numpy's output.
  Rows rows{};
  for (std::size_t i = 0; i < kInputs; ++i) {
    // The fields are first, stride, source, swapped, missing and missingStride. steps are byte
    // strides, and numpy may pass zero for a broadcast input.
    rows.input[i] = {args[i], steps[i], kSource, false, nullptr, 0};
  }
  // The Variant behind `data`, taken as a number, is the index into rows.codes that this ufunc
  // writes. analysis and analysis1 share these loops and differ only in this pointer.
  const auto o = static_cast<std::size_t>(*static_cast<const Variant*>(data));
  rows.codes[o] = args[kInputs];
  rows.codeStride[o] = steps[kInputs];
  // numpy calls the loop once per one-dimensional stretch, so dimensions[0] is that stretch's
  // length and may be smaller than the whole array.
  rows.count = static_cast<std::size_t>(dimensions[0]);
  Answerer().answer(rows);
}

// The loop of widen: the exact float64 of each value (widen.h). `data`
// points to the Source of the loop's type.
void widenLoop(char** args, const npy_intp* dimensions, const npy_intp* steps, void* data) {
  // Operand 0 is the source array and operand 1 the float64 output, each with its own byte stride.
  widenValues(*static_cast<const Source*>(data), args[0], steps[0], args[1], steps[1],
              static_cast<std::size_t>(dimensions[0]));
}

// The loop tables numpy is given once, at import, and never changed. numpy
// takes the first loop every input can be cast to safely, so each type
// finds its own loop before any wider one: seven float32 inputs the float32
// loop, not a cast of theirs to float64, which would trap on a signalling
// NaN where that exception is unmasked.
constexpr Variant kDirect = Variant::Direct;
// These are the per-loop data of the two answer ufuncs. They are static because numpy keeps the
// pointers it is given for as long as the ufunc lives.
constexpr Variant kSwapped = Variant::Swapped;
// Entry k of this table goes with row k of answerTypes and with entry k of directData and
// swappedData.
PyUFuncGenericFunction answerLoops[] = {answerLoop<Source::Float32>, answerLoop<Source::Float64>};
// numpy's data table is void*, hence the const_cast. The loops only read through these pointers.
void* directData[] = {const_cast<Variant*>(&kDirect), const_cast<Variant*>(&kDirect)};
void* swappedData[] = {const_cast<Variant*>(&kSwapped), const_cast<Variant*>(&kSwapped)};
// Each loop's row holds eight type numbers, its seven inputs then the int8 output, so the two
// loops take sixteen.
char answerTypes[] = {
    NPY_FLOAT,  NPY_FLOAT,  NPY_FLOAT,  NPY_FLOAT,  NPY_FLOAT,  NPY_FLOAT,  NPY_FLOAT,  NPY_INT8,
    NPY_DOUBLE, NPY_DOUBLE, NPY_DOUBLE, NPY_DOUBLE, NPY_DOUBLE, NPY_DOUBLE, NPY_DOUBLE, NPY_INT8,
};

// These tables stay empty until fillWidenTables runs at import. numpy keeps pointers to them, not
// copies, so they must outlive the widen ufunc.
PyUFuncGenericFunction widenLoops[kWidened];
void* widenData[kWidened];
char widenTypes[2 * kWidened];

// Must run before addUfuncs. For k = 0 it gives loop widenLoop, data pointing at Source::Bool in
// kNumpyTypes, and types NPY_BOOL then NPY_DOUBLE. The data pointers stay valid because
// kNumpyTypes is a static constexpr array.
void fillWidenTables() {
  for (std::size_t k = 0; k < kWidened; ++k) {
    widenLoops[k] = widenLoop;
    widenData[k] = const_cast<Source*>(&kNumpyTypes[k].source);
    widenTypes[2 * k] = static_cast<char>(kNumpyTypes[k].type);
    widenTypes[2 * k + 1] = NPY_DOUBLE;
  }
}

// The docstrings numpy shows for the three ufuncs.
const char analysisDoc[] =
    "The ufunc under sorvane.analysis: the code Analysis answers for rows of seven\n"
    "float64 inputs, or of seven float32 ones, as int8. numpy casts inputs of other\n"
    "types itself (inexactly where the floating-point environment says); sorvane.analysis\n"
    "widens them exactly.";
const char analysis1Doc[] =
    "The ufunc under sorvane.analysis1: the code Analysis1 answers for rows of seven\n"
    "float64 inputs, or of seven float32 ones, as int8. numpy casts inputs of other\n"
    "types itself (inexactly where the floating-point environment says); sorvane.analysis1\n"
    "widens them exactly.";
const char widenDoc[] =
    "The exact float64 value of each bool, integer, float16 or float32 (integers beyond\n"
    "2**53 the nearest double, ties to even), computed by integer code and exact\n"
    "conversions of 32-bit integers, so that no floating-point setting can change or\n"
    "trap it.";

// Which codes answer gives: Analysis's, Analysis1's, or both.
enum class Wanted : int { Direct = 0, Swapped = 1, Both = 2 };

// An input of answer as an array of a type the rule takes; false with
// TypeError set otherwise.
bool inputArray(PyObject* object, std::size_t i, PyArrayObject*& array, Source& source) {
  if (!PyArray_Check(object)) {
    PyErr_Format(PyExc_TypeError, "input %zu is not a numpy array", i);
    return false;
  }
  // PyArray_Check also accepts subclasses. The reference stays borrowed from the inputs tuple,
  // which holds it for the whole call.
  array = reinterpret_cast<PyArrayObject*>(object);
  if (!sourceOfArray(array, source)) {
    PyErr_Format(PyExc_TypeError, "input %zu has dtype %R, which the rule does not take", i,
                 reinterpret_cast<PyObject*>(PyArray_DESCR(array)));
    return false;
  }
  return true;
}

// A bool array, or false with TypeError set.
bool boolArray(PyObject* object, const char* what, PyArrayObject*& array) {
  // Only exact NPY_BOOL is accepted. The iterator is built with NPY_NO_CASTING, so a mask of any
  // other type could not be read as bytes.
  if (!PyArray_Check(object) ||
      PyArray_TYPE(reinterpret_cast<PyArrayObject*>(object)) != NPY_BOOL) {
    PyErr_Format(PyExc_TypeError, "%s is not a numpy array of bool", what);
    return false;
  }
  array = reinterpret_cast<PyArrayObject*>(object);
  return true;
}

// answer(inputs, missing, wanted, out, where): see methods below.
PyObject* answerArrays(PyObject*, PyObject* args) {
  PyObject* inputs = nullptr;
  PyObject* missing = nullptr;
  int wantedNumber = 0;
  PyObject* out = nullptr;
  PyObject* where = nullptr;
  // "O!" accepts only a tuple or a subclass of one for inputs. Every object parsed here is a
  // borrowed reference, so early returns release nothing.
  if (!PyArg_ParseTuple(args, "O!OiOO", &PyTuple_Type, &inputs, &missing, &wantedNumber, &out,
                        &where)) {
    return nullptr;
  }
  if (PyTuple_GET_SIZE(inputs) != static_cast<Py_ssize_t>(kInputs) ||
      (missing != Py_None && (!PyTuple_Check(missing) ||
                              PyTuple_GET_SIZE(missing) != static_cast<Py_ssize_t>(kInputs)))) {
    PyErr_SetString(PyExc_TypeError, "answer takes seven inputs and None or seven missing masks");
    return nullptr;
  }
  if (wantedNumber < 0 || wantedNumber > 2) {
    PyErr_SetString(PyExc_ValueError, "answer gives Analysis (0), Analysis1 (1) or both (2)");
    return nullptr;
  }
  const auto wanted = static_cast<Wanted>(wantedNumber);
  const std::size_t outputs = wanted == Wanted::Both ? 2 : 1;
  // One code needs out to be a single array, both need a tuple. An out of the wrong kind fails
  // here, before any operand is built.
  if (out != Py_None && (wanted == Wanted::Both) != PyTuple_Check(out)) {
    PyErr_SetString(PyExc_TypeError, "out is an array for one code, a tuple of two for both");
    return nullptr;
  }
  if (out != Py_None && outputs == 2 && PyTuple_GET_SIZE(out) != 2) {
    PyErr_SetString(PyExc_TypeError, "out for both codes is a tuple of two arrays");
    return nullptr;
  }

  // The iterator's operands: the inputs, the masks given, where, the codes.
  constexpr std::size_t kMostOperands = 2 * kInputs + 3;
  // Room for 2 × 7 + 3 = 17 operands: seven inputs, seven masks, where and two codes. count tracks
  // how many are actually used.
  PyArrayObject* operands[kMostOperands] = {};
  npy_uint32 operandFlags[kMostOperands] = {};
  // A null dtype lets the iterator keep an operand's own dtype. Only the code operands are given
  // int8 below.
  PyArray_Descr* dtypes[kMostOperands] = {};
  std::size_t count = 0;
  Source sources[kInputs];
  // Zero can mean "no mask" because the seven inputs always take operands 0 to 6, so a mask sits
  // at 7 or later. whereAt relies on the same rule.
  std::size_t maskAt[kInputs];  // the operand of an input's mask, 0 for none
  for (std::size_t i = 0; i < kInputs; ++i) {
    if (!inputArray(PyTuple_GET_ITEM(inputs, static_cast<Py_ssize_t>(i)), i, operands[count],
                    sources[i])) {
      return nullptr;
    }
    operandFlags[count++] = NPY_ITER_READONLY | NPY_ITER_OVERLAP_ASSUME_ELEMENTWISE;
  }
  for (std::size_t i = 0; i < kInputs; ++i) {
    PyObject* mask =
        missing == Py_None ? Py_None : PyTuple_GET_ITEM(missing, static_cast<Py_ssize_t>(i));
    maskAt[i] = 0;
    if (mask == Py_None) continue;
    if (!boolArray(mask, "a missing mask", operands[count])) return nullptr;
    maskAt[i] = count;
    operandFlags[count++] = NPY_ITER_READONLY | NPY_ITER_OVERLAP_ASSUME_ELEMENTWISE;
  }
  std::size_t whereAt = 0;
  if (where != Py_None) {
    if (!boolArray(where, "where", operands[count])) return nullptr;
    whereAt = count;
    operandFlags[count++] = NPY_ITER_READONLY | NPY_ITER_OVERLAP_ASSUME_ELEMENTWISE;
  }
  // The codes follow every other operand. For example, two masks and a where put the codes at 7 +
  // 2 + 1 = 10, and also 11 for both.
  const std::size_t codesAt = count;
  for (std::size_t o = 0; o < outputs; ++o) {
    if (out != Py_None) {
      PyObject* array = outputs == 2 ? PyTuple_GET_ITEM(out, static_cast<Py_ssize_t>(o)) : out;
      if (!PyArray_Check(array) ||
          PyArray_TYPE(reinterpret_cast<PyArrayObject*>(array)) != NPY_INT8) {
        PyErr_SetString(PyExc_TypeError, "out is not a numpy array of int8");
        return nullptr;
      }
      // With out None the operand stays null, and NPY_ITER_ALLOCATE makes a fresh int8 array of
      // the broadcast shape.
      operands[count] = reinterpret_cast<PyArrayObject*>(array);
    }
    // NO_BROADCAST makes a given out have the full broadcast shape rather than be broadcast.
    // NO_SUBTYPE makes an allocated output a plain ndarray.
    operandFlags[count++] = NPY_ITER_WRITEONLY | NPY_ITER_ALLOCATE | NPY_ITER_NO_SUBTYPE |
                            NPY_ITER_NO_BROADCAST | NPY_ITER_OVERLAP_ASSUME_ELEMENTWISE;
  }

  // PyArray_DescrFromType returns a new reference. The iterator takes its own references to
  // dtypes, so this one is released straight after the call.
  PyArray_Descr* int8 = PyArray_DescrFromType(NPY_INT8);
  for (std::size_t o = 0; o < outputs; ++o) dtypes[codesAt + o] = int8;
  // Broadcasting, allocation and overlap as numpy's ufuncs have them: an
  // output that overlaps an input otherwise than element for element is
  // written through a copy, so every row reads its inputs as they were.
  NpyIter* iterator =
      NpyIter_MultiNew(static_cast<int>(count), operands,
                       NPY_ITER_EXTERNAL_LOOP | NPY_ITER_ZEROSIZE_OK | NPY_ITER_COPY_IF_OVERLAP,
                       NPY_KEEPORDER, NPY_NO_CASTING, operandFlags, dtypes);
  Py_DECREF(int8);
  // The iterator has set the Python error, for example on shapes that do not broadcast.
  if (iterator == nullptr) return nullptr;
  Answerer answerer;
  // Reserved while the GIL is still held, so a failure can be raised as MemoryError. The loop
  // below runs without the GIL.
  if (!answerer.reserve()) {
    NpyIter_Deallocate(iterator);
    return PyErr_NoMemory();
  }
  // An empty broadcast skips the loop, but the outputs are still allocated and returned empty.
  if (NpyIter_GetIterSize(iterator) > 0) {
    NpyIter_IterNextFunc* next = NpyIter_GetIterNext(iterator, nullptr);
    // Called with a null message pointer, NpyIter_GetIterNext sets a Python error itself on
    // failure.
    if (next == nullptr) {
      NpyIter_Deallocate(iterator);
      return nullptr;
    }
    char** data = NpyIter_GetDataPtrArray(iterator);
    const npy_intp* strides = NpyIter_GetInnerStrideArray(iterator);
    const npy_intp* size = NpyIter_GetInnerLoopSizePtr(iterator);
    Rows rows{};
    for (std::size_t i = 0; i < kInputs; ++i) {
      rows.input[i].source = sources[i];
      // Byte order is fixed per input for the whole iteration. The iterator neither buffers nor
      // casts, so the pointers always address data in the array's own dtype.
      rows.input[i].swapped = !PyArray_ISNOTSWAPPED(operands[i]);
    }
    // The GIL is released for the whole iteration. The body only reads raw pointers and strides
    // and calls the iterator's next function, with no Python objects involved.
    PyThreadState* const state = PyEval_SaveThread();
    do {
      for (std::size_t i = 0; i < kInputs; ++i) {
        rows.input[i].first = data[i];
        rows.input[i].stride = strides[i];
        // Mask pointers are re-read for each stretch, as the iterator moves every operand's
        // pointer together.
        rows.input[i].missing = maskAt[i] != 0 ? data[maskAt[i]] : nullptr;
        rows.input[i].missingStride = maskAt[i] != 0 ? strides[maskAt[i]] : 0;
      }
      rows.where = whereAt != 0 ? data[whereAt] : nullptr;
      rows.whereStride = whereAt != 0 ? strides[whereAt] : 0;
      for (std::size_t o = 0; o < outputs; ++o) {
        // For both codes, output o fills slot o. Otherwise the single output fills the slot given
        // by wanted's number; for example, wanted 1 writes rows.codes[1].
        const std::size_t code = wanted == Wanted::Both ? o : static_cast<std::size_t>(wanted);
        rows.codes[code] = data[codesAt + o];
        rows.codeStride[code] = strides[codesAt + o];
      }
      // With NPY_ITER_EXTERNAL_LOOP each call to next yields one inner stretch of this many rows.
      rows.count = static_cast<std::size_t>(*size);
      answerer.answer(rows);
    } while (next(iterator));
    PyEval_RestoreThread(state);
  }
  // Allocated outputs are taken from the iterator before it is deallocated, which drops its
  // references. result therefore takes its own reference.
  PyArrayObject** arrays = NpyIter_GetOperandArray(iterator);
  PyObject* result = nullptr;
  if (out != Py_None) {
    Py_INCREF(out);
    result = out;
  } else if (outputs == 1) {
    result = reinterpret_cast<PyObject*>(arrays[codesAt]);
    Py_INCREF(result);
  } else {
    // PyTuple_Pack takes its own references. On failure it returns null with an error set, and
    // that is what the function then returns.
    result = PyTuple_Pack(2, arrays[codesAt], arrays[codesAt + 1]);
  }
  // Writes back an output written through a copy.
  if (NpyIter_Deallocate(iterator) != NPY_SUCCEED) {
    // Py_XDECREF, because result may be null after a failed PyTuple_Pack.
    Py_XDECREF(result);
    return nullptr;
  }
  return result;
}

// Builds a tuple of the runnable path names in the order runnablePaths gives them.
PyObject* vectorPaths(PyObject*, PyObject*) {
  const std::vector<std::string_view> names = runnablePaths();
  PyObject* tuple = PyTuple_New(static_cast<Py_ssize_t>(names.size()));
  if (tuple == nullptr) return nullptr;
  for (std::size_t i = 0; i < names.size(); ++i) {
    PyObject* name =
        PyUnicode_FromStringAndSize(names[i].data(), static_cast<Py_ssize_t>(names[i].size()));
    if (name == nullptr) {
      Py_DECREF(tuple);
      return nullptr;
    }
    // PyTuple_SET_ITEM steals `name`. On an earlier failure the partly filled tuple is released
    // along with the names already in it.
    PyTuple_SET_ITEM(tuple, static_cast<Py_ssize_t>(i), name);
  }
  return tuple;
}

PyObject* pathName(std::string_view name) {
  return PyUnicode_FromStringAndSize(name.data(), static_cast<Py_ssize_t>(name.size()));
}

PyObject* vectorPath(PyObject*, PyObject*) {
  return pathName(currentPath());
}

// Records the current path before switching, so the one replaced can be returned. A name that is
// not a str raises TypeError from PyUnicode_AsUTF8AndSize.
PyObject* useVectorPath(PyObject*, PyObject* arg) {
  Py_ssize_t size = 0;
  const char* text = PyUnicode_AsUTF8AndSize(arg, &size);
  if (text == nullptr) return nullptr;
  const std::string_view name(text, static_cast<std::size_t>(size));
  const std::string_view previous = currentPath();
  if (!usePath(name)) {
    const auto listed = [](const std::vector<std::string_view>& paths) {
      std::string list;
      // Joins the names with commas; for example, "scalar" then "sse2" gives "scalar, sse2".
      for (std::string_view path : paths) list.append(list.empty() ? "" : ", ").append(path);
      return list;
    };
    const std::vector<std::string_view> known = allPaths();
    // Separates a name no build knows from one that allPaths lists but this processor cannot run,
    // and reports each case with its own list.
    if (std::find(known.begin(), known.end(), name) == known.end()) {
      PyErr_Format(PyExc_ValueError, "there is no vector path %R; the paths are %s", arg,
                   listed(known).c_str());
    } else {
      PyErr_Format(PyExc_ValueError, "this processor cannot take the vector path %R; it runs %s",
                   arg, listed(runnablePaths()).c_str());
    }
    return nullptr;
  }
  return pathName(previous);
}

// `object`'s bytes (os.fsencode gives them) as a string; false with the
// error set when it is not bytes.
bool bytesOf(PyObject* object, std::string& out) {
  char* data = nullptr;
  Py_ssize_t size = 0;
  // Fails with TypeError for anything but bytes. With a size pointer passed, embedded NUL bytes
  // are kept, and the size is used.
  if (PyBytes_AsStringAndSize(object, &data, &size) < 0) return false;
  out.assign(data, static_cast<std::size_t>(size));
  return true;
}

PyObject* runCheck(PyObject*, PyObject* arg) {
  // Accepts a list, a tuple or another sequence. Every item is copied into a std::string before
  // the GIL is released, so runCheckCommand never touches a Python object.
  PyObject* sequence = PySequence_Fast(arg, "run_check takes a list of bytes");
  if (sequence == nullptr) return nullptr;
  std::vector<std::string> args(static_cast<std::size_t>(PySequence_Fast_GET_SIZE(sequence)));
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (!bytesOf(PySequence_Fast_GET_ITEM(sequence, static_cast<Py_ssize_t>(i)), args[i])) {
      Py_DECREF(sequence);
      return nullptr;
    }
  }
  Py_DECREF(sequence);
  PyThreadState* const state = PyEval_SaveThread();
  const int status = runCheckCommand(args);
  PyEval_RestoreThread(state);
  return PyLong_FromLong(status);
}

PyObject* fieldOfName(PyObject*, PyObject* arg) {
  std::string name;
  if (!bytesOf(arg, name)) return nullptr;
  const std::size_t field = check::fieldOf(name);
  // fieldOf returns kFieldNames.size() when a name matches no field; that value becomes None.
  if (field == check::kFieldNames.size()) Py_RETURN_NONE;
  return PyLong_FromSize_t(field);
}

// The table ends with an all-null sentinel entry, as CPython requires.
PyMethodDef methods[] = {
    {"field_of", fieldOfName, METH_O,
     "field_of(name: bytes) -> int | None\n\n"
     "The index in INPUTS of the input name stands for, as sorvane-check reads a\n"
     "header: any case of A-Z, spaces and tabs around it ignored; None for none."},
    {"run_check", runCheck, METH_O,
     "run_check(args: list[bytes]) -> int\n\n"
     "Runs sorvane-check with args, writing to file descriptors 1 and 2, the rows\n"
     "answered by the rule built in. Returns its exit status."},
    {"answer", answerArrays, METH_VARARGS,
     "answer(inputs, missing, wanted, out, where) -> ndarray | tuple[ndarray, ndarray]\n\n"
     "The int8 codes of the rows of seven numpy arrays (inputs, a tuple), broadcast\n"
     "together, of any type the rule takes (bool, integers, float16, float32, float64),\n"
     "any byte order and layout, each value widened exactly to float64 in blocks as\n"
     "they are answered: Analysis's (wanted 0), Analysis1's (1) or both (2, a tuple).\n"
     "missing is None or seven None or bool arrays, true where the value is to be\n"
     "taken as a NaN; out (int8, or None to allocate) and where (bool, or None) are as\n"
     "a ufunc's (out a tuple of two for both codes), an out overlapping an input written\n"
     "as if the input were a copy. Returns out, or the codes."},
    {"vector_paths", vectorPaths, METH_NOARGS,
     "vector_paths() -> tuple[str, ...]\n\n"
     "The paths this processor runs, slowest first: 'scalar' (the rule row by row),\n"
     "then those of 'sse2', 'avx2', 'avx512' (x86-64) or 'neon' (AArch64) it has. The\n"
     "last is taken at import."},
    {"vector_path", vectorPath, METH_NOARGS,
     "vector_path() -> str\n\nThe path analysis and analysis1 take now."},
    {"use_vector_path", useVectorPath, METH_O,
     "use_vector_path(name: str) -> str\n\n"
     "Makes analysis and analysis1 take the named path, in every thread, and returns\n"
     "the previous one. ValueError for a path not in vector_paths(). Every path gives\n"
     "the same answers; this is for testing and timing them."},
    {nullptr, nullptr, 0, nullptr},
};

// m_size -1 means the module has no per-module state; the tables it uses are file-level statics.
PyModuleDef moduleDef = {
    PyModuleDef_HEAD_INIT,
    "sorvane._native",
    "The Sorvane signal rule as numpy ufuncs.",
    -1,
    methods,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// Adds the ufunc `name` with these loops to `module`.
int addUfunc(PyObject* module, const char* name, PyUFuncGenericFunction* loops, void** data,
             char* types, int loopCount, int inputs, const char* doc) {
  // One output and no identity. numpy keeps pointers to loops, data and types rather than copying
  // them.
  PyObject* ufunc =
      PyUFunc_FromFuncAndData(loops, data, types, loopCount, inputs, 1, PyUFunc_None, name, doc, 0);
  if (ufunc == nullptr) return -1;
  // PyModule_AddObject steals the reference only on success, so the ufunc is released here on
  // failure.
  if (PyModule_AddObject(module, name, ufunc) < 0) {
    Py_DECREF(ufunc);
    return -1;
  }
  return 0;
}

int addUfuncs(PyObject* module) {
  // answers is 2 and widens is kWidened, 13.
  constexpr int answers = static_cast<int>(std::size(answerLoops));
  constexpr int widens = static_cast<int>(std::size(widenLoops));
  // The chain stops at the first failure. Ufuncs already added stay in the module, which
  // PyInit__native then releases.
  return addUfunc(module, "analysis", answerLoops, directData, answerTypes, answers, 7,
                  analysisDoc) < 0 ||
                 addUfunc(module, "analysis1", answerLoops, swappedData, answerTypes, answers, 7,
                          analysis1Doc) < 0 ||
                 addUfunc(module, "widen", widenLoops, widenData, widenTypes, widens, 1, widenDoc) <
                     0
             ? -1
             : 0;
}

// INPUTS: the seven inputs' names, in the order the ufuncs take them.
int addInputNames(PyObject* module) {
  // The tuple has one name per entry of check::kFieldNames, in its order.
  PyObject* names = PyTuple_New(static_cast<Py_ssize_t>(check::kFieldNames.size()));
  if (names == nullptr) return -1;
  for (std::size_t i = 0; i < check::kFieldNames.size(); ++i) {
    PyObject* name = PyUnicode_FromStringAndSize(
        check::kFieldNames[i].data(), static_cast<Py_ssize_t>(check::kFieldNames[i].size()));
    if (name == nullptr) {
      Py_DECREF(names);
      return -1;
    }
    PyTuple_SET_ITEM(names, static_cast<Py_ssize_t>(i), name);
  }
  if (PyModule_AddObject(module, "INPUTS", names) < 0) {
    Py_DECREF(names);
    return -1;
  }
  return 0;
}

}  // namespace
}  // namespace sorvane::python

PyMODINIT_FUNC PyInit__native() {
  using namespace sorvane::python;
  // Both imports must come before any numpy C API call, including PyArray_DescrFromType and
  // PyUFunc_FromFuncAndData. On failure they leave a Python error set.
  if (_import_array() < 0 || _import_umath() < 0) return nullptr;
  PyObject* module = PyModule_Create(&moduleDef);
  if (module == nullptr) return nullptr;
  // Filled before addUfuncs, because the widen ufunc is given these tables.
  fillWidenTables();
  if (addUfuncs(module) < 0 || addInputNames(module) < 0 || addCheck(module) < 0 ||
      PyModule_AddStringConstant(module, "VERSION", SORVANE_VERSION) < 0) {
    // Releasing the module also releases everything already added to it.
    Py_DECREF(module);
    return nullptr;
  }
  return module;
}
