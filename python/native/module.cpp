// sorvane._native: the signal rule as numpy ufuncs with fixed loops, the
// exact widening of other number types to float64, the choice of the vector
// path the rule takes, and sorvane-check's reader and command. Only numpy's
// public C API is used: the ufuncs are made once and never changed.
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#define NPY_NO_DEPRECATED_API NPY_1_7_API_VERSION
#include <numpy/arrayobject.h>
#include <numpy/ufuncobject.h>

#include <algorithm>
#include <bit>
#include <concepts>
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

namespace sorvane::python {
namespace {

// The loops of analysis and analysis1: seven inputs of one float format, an
// int8 code out. `data` points to the ufunc's Variant.
template <Format kFormat>
void answerLoop(char** args, const npy_intp* dimensions, const npy_intp* steps, void* data) {
  Rows rows{};
  for (std::size_t i = 0; i < kInputs; ++i) {
    rows.input[i] = args[i];
    rows.inputStride[i] = steps[i];
  }
  rows.format = kFormat;
  rows.codes = args[kInputs];
  rows.codeStride = steps[kInputs];
  rows.count = static_cast<std::size_t>(dimensions[0]);
  rows.variant = *static_cast<const Variant*>(data);
  answerRows(rows);
}

// numpy's bool and float16 elements: in C they are unsigned integers, the
// same types as uint8 and uint16.
struct Bool {
  std::uint8_t byte;
};
struct Half {
  std::uint16_t bits;
};

// The bits of the exact float64 of an element.
std::uint64_t float64Bits(Bool value) {
  return integerBits(value.byte != 0);
}
std::uint64_t float64Bits(Half value) {
  return float16Bits(value.bits);
}
std::uint64_t float64Bits(npy_float value) {
  return float32Bits(std::bit_cast<std::uint32_t>(value));
}
template <std::integral T>
std::uint64_t float64Bits(T value) {
  return integerBits(value);
}

// Which Source an element is.
template <class T>
constexpr Source elementSource() {
  if constexpr (std::is_same_v<T, Bool>) {
    return Source::Bool;
  } else if constexpr (std::is_same_v<T, Half>) {
    return Source::Float16;
  } else if constexpr (std::is_same_v<T, npy_float>) {
    return Source::Float32;
  } else {
    return sourceOf<T>();
  }
}

// The loops of widen: the exact float64 of each T (widen.h); values one
// after another (the usual case) on the vector path.
template <class T>
void widenLoop(char** args, const npy_intp* dimensions, const npy_intp* steps, void*) {
  static_assert(std::is_trivially_copyable_v<T>);
  const auto count = static_cast<std::size_t>(dimensions[0]);
  if (steps[0] == sizeof(T) && steps[1] == sizeof(std::uint64_t)) {
    widenContiguous(elementSource<T>(), args[0], reinterpret_cast<std::uint64_t*>(args[1]), count);
    return;
  }
  const char* in = args[0];
  char* out = args[1];
  for (std::size_t i = 0; i < count; ++i, in += steps[0], out += steps[1]) {
    T value;
    std::memcpy(&value, in, sizeof value);
    const std::uint64_t bits = float64Bits(value);
    std::memcpy(out, &bits, sizeof bits);
  }
}

// The loop tables numpy is given once, at import, and never changed. numpy
// takes the first loop every input can be cast to safely, so each type
// finds its own loop before any wider one: seven float32 inputs the float32
// loop, not a cast of theirs to float64, which would trap on a signalling
// NaN where that exception is unmasked.
constexpr Variant kDirect = Variant::Direct;
constexpr Variant kSwapped = Variant::Swapped;
PyUFuncGenericFunction answerLoops[] = {answerLoop<Format::Float32>, answerLoop<Format::Float64>};
void* directData[] = {const_cast<Variant*>(&kDirect), const_cast<Variant*>(&kDirect)};
void* swappedData[] = {const_cast<Variant*>(&kSwapped), const_cast<Variant*>(&kSwapped)};
char answerTypes[] = {
    NPY_FLOAT,  NPY_FLOAT,  NPY_FLOAT,  NPY_FLOAT,  NPY_FLOAT,  NPY_FLOAT,  NPY_FLOAT,  NPY_INT8,
    NPY_DOUBLE, NPY_DOUBLE, NPY_DOUBLE, NPY_DOUBLE, NPY_DOUBLE, NPY_DOUBLE, NPY_DOUBLE, NPY_INT8,
};

PyUFuncGenericFunction widenLoops[] = {
    widenLoop<Bool>,       widenLoop<npy_byte>,     widenLoop<npy_ubyte>,     widenLoop<npy_short>,
    widenLoop<npy_ushort>, widenLoop<npy_int>,      widenLoop<npy_uint>,      widenLoop<npy_long>,
    widenLoop<npy_ulong>,  widenLoop<npy_longlong>, widenLoop<npy_ulonglong>, widenLoop<Half>,
    widenLoop<npy_float>,
};
void* widenData[std::size(widenLoops)] = {};
char widenTypes[] = {
    NPY_BOOL,   NPY_DOUBLE, NPY_BYTE,   NPY_DOUBLE, NPY_UBYTE,    NPY_DOUBLE, NPY_SHORT,
    NPY_DOUBLE, NPY_USHORT, NPY_DOUBLE, NPY_INT,    NPY_DOUBLE,   NPY_UINT,   NPY_DOUBLE,
    NPY_LONG,   NPY_DOUBLE, NPY_ULONG,  NPY_DOUBLE, NPY_LONGLONG, NPY_DOUBLE, NPY_ULONGLONG,
    NPY_DOUBLE, NPY_HALF,   NPY_DOUBLE, NPY_FLOAT,  NPY_DOUBLE,
};
static_assert(std::size(widenTypes) == 2 * std::size(widenLoops));

const char analysisDoc[] =
    "The ufunc under sorvane.analysis: the code Analysis answers for rows of seven\n"
    "float64 inputs, or of seven float32 ones, as int8. Other types reach it through\n"
    "widen; sorvane.analysis does that.";
const char analysis1Doc[] =
    "The ufunc under sorvane.analysis1: the code Analysis1 answers for rows of seven\n"
    "float64 inputs, or of seven float32 ones, as int8. Other types reach it through\n"
    "widen; sorvane.analysis1 does that.";
const char widenDoc[] =
    "The exact float64 value of each bool, integer, float16 or float32 (integers beyond\n"
    "2**53 the nearest double, ties to even), computed by integer code and, on the AVX2\n"
    "path, by conversions and additions exact for every value they take, so that no\n"
    "floating-point setting can change or trap it.";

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

PyObject* useVectorPath(PyObject*, PyObject* arg) {
  Py_ssize_t size = 0;
  const char* text = PyUnicode_AsUTF8AndSize(arg, &size);
  if (text == nullptr) return nullptr;
  const std::string_view name(text, static_cast<std::size_t>(size));
  const std::string_view previous = currentPath();
  if (!usePath(name)) {
    const auto listed = [](const std::vector<std::string_view>& paths) {
      std::string list;
      for (std::string_view path : paths) list.append(list.empty() ? "" : ", ").append(path);
      return list;
    };
    const std::vector<std::string_view> known = allPaths();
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
  if (PyBytes_AsStringAndSize(object, &data, &size) < 0) return false;
  out.assign(data, static_cast<std::size_t>(size));
  return true;
}

PyObject* runCheck(PyObject*, PyObject* arg) {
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
  if (field == check::kFieldNames.size()) Py_RETURN_NONE;
  return PyLong_FromSize_t(field);
}

PyMethodDef methods[] = {
    {"field_of", fieldOfName, METH_O,
     "field_of(name: bytes) -> int | None\n\n"
     "The index in INPUTS of the input name stands for, as sorvane-check reads a\n"
     "header: any case of A-Z, spaces and tabs around it ignored; None for none."},
    {"run_check", runCheck, METH_O,
     "run_check(args: list[bytes]) -> int\n\n"
     "Runs sorvane-check with args, writing to file descriptors 1 and 2, the rows\n"
     "answered by the rule built in. Returns its exit status."},
    {"vector_paths", vectorPaths, METH_NOARGS,
     "vector_paths() -> tuple[str, ...]\n\n"
     "The paths this processor runs, slowest first: 'scalar' (the rule row by row),\n"
     "then those of 'sse2', 'avx2', 'avx512' it has. The last is taken at import."},
    {"vector_path", vectorPath, METH_NOARGS,
     "vector_path() -> str\n\nThe path analysis and analysis1 take now."},
    {"use_vector_path", useVectorPath, METH_O,
     "use_vector_path(name: str) -> str\n\n"
     "Makes analysis and analysis1 take the named path, in every thread, and returns\n"
     "the previous one. ValueError for a path not in vector_paths(). Every path gives\n"
     "the same answers; this is for testing and timing them."},
    {nullptr, nullptr, 0, nullptr},
};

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
  PyObject* ufunc =
      PyUFunc_FromFuncAndData(loops, data, types, loopCount, inputs, 1, PyUFunc_None, name, doc, 0);
  if (ufunc == nullptr) return -1;
  if (PyModule_AddObject(module, name, ufunc) < 0) {
    Py_DECREF(ufunc);
    return -1;
  }
  return 0;
}

int addUfuncs(PyObject* module) {
  constexpr int answers = static_cast<int>(std::size(answerLoops));
  constexpr int widens = static_cast<int>(std::size(widenLoops));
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
  if (_import_array() < 0 || _import_umath() < 0) return nullptr;
  PyObject* module = PyModule_Create(&moduleDef);
  if (module == nullptr) return nullptr;
  if (addUfuncs(module) < 0 || addInputNames(module) < 0 || addCheck(module) < 0 ||
      PyModule_AddStringConstant(module, "VERSION", SORVANE_VERSION) < 0) {
    Py_DECREF(module);
    return nullptr;
  }
  return module;
}
