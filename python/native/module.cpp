// sorvane._native: the signal rule as numpy ufuncs, the choice of the vector
// path they take, and sorvane-check's reader and command.
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#define NPY_NO_DEPRECATED_API NPY_1_7_API_VERSION
#include <numpy/arrayobject.h>
#include <numpy/ufuncobject.h>

#include <algorithm>
#include <array>
#include <compare>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "check/checker.h"
#include "python/native/command.h"
#include "python/native/rows.h"

namespace sorvane::python {
namespace {

// Which export a loop answers for, and the type of each input.
struct Loop {
  Variant variant;
  std::array<InputType, 7> type;
  friend auto operator<=>(const Loop&, const Loop&) = default;
};

void answerLoop(char** args, const npy_intp* dimensions, const npy_intp* steps, void* data) {
  const Loop& loop = *static_cast<const Loop*>(data);
  Rows rows{};
  for (std::size_t i = 0; i < 7; ++i) {
    rows.input[i] = args[i];
    rows.inputStride[i] = steps[i];
    rows.type[i] = loop.type[i];
  }
  rows.codes = args[7];
  rows.codeStride = steps[7];
  rows.count = static_cast<std::size_t>(dimensions[0]);
  rows.variant = loop.variant;
  answerRows(rows);
}

// The one loop data object of `loop`'s variant and input types, made when
// first asked for and never freed.
void* loopData(const Loop& loop) {
  static std::mutex mutex;
  static auto& made = *new std::set<Loop>;
  const std::lock_guard lock(mutex);
  return const_cast<Loop*>(&*made.insert(loop).first);
}

// The type in which an input of numpy type `typeNum` reaches the rule; none
// for a type numpy casts (float16) or refuses.
std::optional<InputType> inputType(int typeNum) {
  switch (typeNum) {
    case NPY_DOUBLE:
      return InputType::Float64;
    case NPY_FLOAT:
      return InputType::Float32;
    case NPY_BOOL:
      return InputType::Bool;
    case NPY_BYTE:
      return integerType<npy_byte>();
    case NPY_UBYTE:
      return integerType<npy_ubyte>();
    case NPY_SHORT:
      return integerType<npy_short>();
    case NPY_USHORT:
      return integerType<npy_ushort>();
    case NPY_INT:
      return integerType<npy_int>();
    case NPY_UINT:
      return integerType<npy_uint>();
    case NPY_LONG:
      return integerType<npy_long>();
    case NPY_ULONG:
      return integerType<npy_ulong>();
    case NPY_LONGLONG:
      return integerType<npy_longlong>();
    case NPY_ULONGLONG:
      return integerType<npy_ulonglong>();
    default:
      return std::nullopt;
  }
}

// The loops a ufunc lists, each the numpy types of the seven inputs and the
// int8 code: numpy takes a resolution only to a listed loop. The float64 and
// float32 loops first, then each other combination as it is first resolved.
// Grown, and read by numpy, under the GIL; never freed.
struct LoopList {
  std::vector<PyUFuncGenericFunction> functions;
  std::vector<void*> data;
  std::vector<char> types;

  // Lists `loop`, of these numpy input types, unless it is listed.
  void add(const Loop& loop, const std::array<int, 7>& inputTypes) {
    std::array<char, 8> entry{};
    for (std::size_t i = 0; i < 7; ++i) entry[i] = static_cast<char>(inputTypes[i]);
    entry[7] = NPY_INT8;
    for (auto at = types.begin(); at != types.end(); at += entry.size()) {
      if (std::equal(entry.begin(), entry.end(), at)) return;
    }
    functions.push_back(answerLoop);
    data.push_back(loopData(loop));
    types.insert(types.end(), entry.begin(), entry.end());
  }

  // Makes `ufunc` list these loops.
  void install(PyUFuncObject* ufunc) {
    ufunc->functions = functions.data();
    ufunc->data = data.data();
    ufunc->types = types.data();
    ufunc->ntypes = static_cast<int>(functions.size());
  }
};

LoopList& loopList(Variant variant) {
  static auto& lists = *new std::array<LoopList, 2>;
  return lists[static_cast<std::size_t>(variant)];
}

Variant variantOf(const PyUFuncObject* ufunc) {
  return static_cast<const Loop*>(ufunc->data[0])->variant;
}

// Keeps each input's own type where the rule takes it without a cast, and
// float16 as float64 (numpy's cast of it is exact, by integer code), listing
// the combination; leaves calls with any other type, or a signature, to
// numpy's choice, which refuses them or casts as asked.
int resolveTypes(PyUFuncObject* ufunc, NPY_CASTING casting, PyArrayObject** operands,
                 PyObject* typeTuple, PyArray_Descr** dtypes) {
  Loop loop{variantOf(ufunc), {}};
  std::array<int, 7> inputTypes{};
  for (std::size_t i = 0; i < 7; ++i) {
    const int given = PyArray_DESCR(operands[i])->type_num;
    inputTypes[i] = given == NPY_HALF ? NPY_DOUBLE : given;
    const std::optional<InputType> type = inputType(inputTypes[i]);
    if (!type || typeTuple != nullptr) {
      return PyUFunc_DefaultTypeResolver(ufunc, casting, operands, typeTuple, dtypes);
    }
    loop.type[i] = *type;
  }
  LoopList& list = loopList(loop.variant);
  list.add(loop, inputTypes);
  list.install(ufunc);
  for (std::size_t i = 0; i < 8; ++i) {
    dtypes[i] = PyArray_DescrFromType(i < 7 ? inputTypes[i] : NPY_INT8);
  }
  if (PyUFunc_ValidateCasting(ufunc, casting, operands, dtypes) < 0) {
    for (int i = 0; i < 8; ++i) Py_CLEAR(dtypes[i]);
    return -1;
  }
  return 0;
}

// Answers every listed loop with answerLoop, and the loop data of the
// ufunc's variant and the resolved input types.
int selectLoop(PyUFuncObject* ufunc, PyArray_Descr** dtypes, PyUFuncGenericFunction* function,
               void** data, int* needsApi) {
  Loop loop{variantOf(ufunc), {}};
  for (std::size_t i = 0; i < 7; ++i) {
    const std::optional<InputType> type = inputType(dtypes[i]->type_num);
    if (!type) {
      PyErr_Format(PyExc_TypeError, "ufunc '%s' has no loop for input type %d", ufunc->name,
                   dtypes[i]->type_num);
      return -1;
    }
    loop.type[i] = *type;
  }
  *function = answerLoop;
  *data = loopData(loop);
  *needsApi = 0;
  return 0;
}

#define SORVANE_INPUTS_DOC                                                             \
  "The inputs are lineA, lineB, levelA, levelB, lowerRef, pivot, upperRef; each an\n"  \
  "array or a scalar, broadcast together. Values are compared exactly as given\n"      \
  "(a NaN fails every comparison, +0 equals -0, infinities lie beyond every finite\n"  \
  "value): float64 as it is; float32, float16, bool and integers, in any mix, as\n"    \
  "the float64 of their value, converted by integer code (beyond 2**53 the nearest,\n" \
  "ties to even). That answer is the same in any floating-point environment\n"         \
  "(denormals-are-zero, flush-to-zero, rounding mode, unmasked exceptions), which\n"   \
  "it leaves as it was.\n\n"                                                           \
  "The lower-level pattern: lineB < lineA, levelA > -80, levelB < -80,\n"              \
  "lowerRef < pivot. The upper-level pattern: lineB > lineA, levelA < -20,\n"          \
  "levelB > -20, upperRef > pivot.\n"

const char analysisDoc[] =
    "The code the Analysis export of Sorvane.dll answers for each row, as int8:\n"
    "0 no signal, 1 the lower-level pattern, 2 the upper-level pattern.\n\n" SORVANE_INPUTS_DOC;
const char analysis1Doc[] =
    "The code the Analysis1 export of Sorvane.dll answers for each row, as int8:\n"
    "0 no signal, 1 the upper-level pattern, 2 the lower-level pattern.\n\n" SORVANE_INPUTS_DOC;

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
    std::string runnable;
    for (std::string_view path : runnablePaths()) {
      runnable.append(runnable.empty() ? "" : ", ").append(path);
    }
    PyErr_Format(PyExc_ValueError, "no vector path %R on this processor; it runs: %s", arg,
                 runnable.c_str());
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

// A new numpy array of `type` and `shape` holding `values`.
template <class T>
PyObject* arrayOf(const std::vector<T>& values, int type, npy_intp rows, npy_intp columns) {
  npy_intp shape[] = {rows, columns};
  PyObject* array = PyArray_SimpleNew(columns == 0 ? 1 : 2, shape, type);
  if (array != nullptr && !values.empty()) {
    std::memcpy(PyArray_DATA(reinterpret_cast<PyArrayObject*>(array)), values.data(),
                values.size() * sizeof(T));
  }
  return array;
}

// Whether a signal (Ctrl-C) has raised an exception, asked without the GIL;
// the exception stays set for the caller to return.
bool signalled() {
  const PyGILState_STATE state = PyGILState_Ensure();
  const bool raised = PyErr_CheckSignals() < 0;
  PyGILState_Release(state);
  return raised;
}

PyObject* checkFileOf(PyObject*, PyObject* args) {
  PyObject* pathObject = nullptr;
  int allErrors = 0;
  if (!PyArg_ParseTuple(args, "Sp", &pathObject, &allErrors)) return nullptr;
  std::string path;
  if (!bytesOf(pathObject, path)) return nullptr;
  PyThreadState* const state = PyEval_SaveThread();
  const CheckedRows rows = checkFile(path, allErrors != 0, signalled);
  PyEval_RestoreThread(state);
  if (PyErr_Occurred() != nullptr) return nullptr;
  const auto count = static_cast<npy_intp>(rows.lines.size());
  PyObject* lines = arrayOf(rows.lines, NPY_INT64, count, 0);
  PyObject* values = arrayOf(rows.values, NPY_DOUBLE, count, 7);
  PyObject* codes = arrayOf(rows.codes, NPY_INT8, count, 2);
  if (lines == nullptr || values == nullptr || codes == nullptr) {
    Py_XDECREF(lines);
    Py_XDECREF(values);
    Py_XDECREF(codes);
    return nullptr;
  }
  return Py_BuildValue("(iy#NNN)", rows.status, rows.messages.data(),
                       static_cast<Py_ssize_t>(rows.messages.size()), lines, values, codes);
}

PyObject* fieldOfName(PyObject*, PyObject* arg) {
  Py_ssize_t size = 0;
  const char* text = PyUnicode_AsUTF8AndSize(arg, &size);
  if (text == nullptr) return nullptr;
  const std::size_t field = check::fieldOf(std::string_view(text, static_cast<std::size_t>(size)));
  if (field == check::kFieldNames.size()) Py_RETURN_NONE;
  return PyLong_FromSize_t(field);
}

PyMethodDef methods[] = {
    {"field_of", fieldOfName, METH_O,
     "field_of(name: str) -> int | None\n\n"
     "The index in INPUTS of the input name stands for, as sorvane-check reads a\n"
     "header: any case of A-Z, spaces and tabs around it ignored; None for none."},
    {"run_check", runCheck, METH_O,
     "run_check(args: list[bytes]) -> int\n\n"
     "Runs sorvane-check with args, writing to file descriptors 1 and 2, the rows\n"
     "answered by the rule built in. Returns its exit status."},
    {"check_file", checkFileOf, METH_VARARGS,
     "check_file(path: bytes, all_errors: bool) -> tuple\n\n"
     "Reads the file through sorvane-check's reader. Returns (status, messages,\n"
     "lines, values, codes): the exit status and standard error sorvane-check\n"
     "would give, and the rows it answers: line numbers (int64), the seven inputs\n"
     "(float64, a row each) and the codes of Analysis and Analysis1 (int8)."},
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

int addUfunc(PyObject* module, const char* name, Variant variant, const char* doc) {
  LoopList& list = loopList(variant);
  for (const InputType type : {InputType::Float64, InputType::Float32}) {
    Loop loop{variant, {}};
    loop.type.fill(type);
    std::array<int, 7> inputTypes{};
    inputTypes.fill(type == InputType::Float64 ? NPY_DOUBLE : NPY_FLOAT);
    list.add(loop, inputTypes);
  }
  PyObject* ufunc = PyUFunc_FromFuncAndData(
      list.functions.data(), list.data.data(), list.types.data(),
      static_cast<int>(list.functions.size()), 7, 1, PyUFunc_None, name, doc, 0);
  if (ufunc == nullptr) return -1;
  auto* object = reinterpret_cast<PyUFuncObject*>(ufunc);
  object->type_resolver = resolveTypes;
  object->legacy_inner_loop_selector = selectLoop;
  if (PyModule_AddObject(module, name, ufunc) < 0) {
    Py_DECREF(ufunc);
    return -1;
  }
  return 0;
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
  if (addUfunc(module, "analysis", sorvane::Variant::Direct, analysisDoc) < 0 ||
      addUfunc(module, "analysis1", sorvane::Variant::Swapped, analysis1Doc) < 0 ||
      addInputNames(module) < 0) {
    Py_DECREF(module);
    return nullptr;
  }
  return module;
}
