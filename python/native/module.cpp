// sorvane._native: the signal rule as numpy ufuncs, the choice of the vector
// path they take, and sorvane-check's reader and command.
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#define NPY_NO_DEPRECATED_API NPY_1_7_API_VERSION
#include <numpy/arrayobject.h>
#include <numpy/ufuncobject.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "python/native/command.h"
#include "python/native/rows.h"

namespace sorvane::python {
namespace {

// Which export a loop answers for, and the type of its inputs.
struct Loop {
  Variant variant;
  Format format;
};

void answerLoop(char** args, const npy_intp* dimensions, const npy_intp* steps, void* data) {
  const Loop& loop = *static_cast<const Loop*>(data);
  Rows rows{};
  for (std::size_t i = 0; i < 7; ++i) {
    rows.input[i] = args[i];
    rows.inputStride[i] = steps[i];
  }
  rows.codes = args[7];
  rows.codeStride = steps[7];
  rows.count = static_cast<std::size_t>(dimensions[0]);
  rows.variant = loop.variant;
  rows.format = loop.format;
  answerRows(rows);
}

// float64 first, so that numpy casts every other input type to it; the
// float32 loop serves calls whose seven inputs all are float32.
PyUFuncGenericFunction loops[] = {answerLoop, answerLoop};
char types[] = {NPY_DOUBLE, NPY_DOUBLE, NPY_DOUBLE, NPY_DOUBLE, NPY_DOUBLE, NPY_DOUBLE,
                NPY_DOUBLE, NPY_INT8,   NPY_FLOAT,  NPY_FLOAT,  NPY_FLOAT,  NPY_FLOAT,
                NPY_FLOAT,  NPY_FLOAT,  NPY_FLOAT,  NPY_INT8};
Loop directLoops[] = {{Variant::Direct, Format::Float64}, {Variant::Direct, Format::Float32}};
Loop swappedLoops[] = {{Variant::Swapped, Format::Float64}, {Variant::Swapped, Format::Float32}};
void* directData[] = {&directLoops[0], &directLoops[1]};
void* swappedData[] = {&swappedLoops[0], &swappedLoops[1]};

// Takes the float32 loop when all seven inputs are float32, scalars
// included (numpy's own choice for a scalar among arrays would be the first
// loop, float64); otherwise numpy's choice.
int resolveTypes(PyUFuncObject* ufunc, NPY_CASTING casting, PyArrayObject** operands,
                 PyObject* typeTuple, PyArray_Descr** dtypes) {
  bool float32 = typeTuple == nullptr;
  for (int i = 0; i < 7 && float32; ++i) {
    float32 = PyArray_DESCR(operands[i])->type_num == NPY_FLOAT;
  }
  if (!float32) return PyUFunc_DefaultTypeResolver(ufunc, casting, operands, typeTuple, dtypes);
  for (int i = 0; i < 8; ++i) dtypes[i] = PyArray_DescrFromType(i < 7 ? NPY_FLOAT : NPY_INT8);
  if (PyUFunc_ValidateCasting(ufunc, casting, operands, dtypes) < 0) {
    for (int i = 0; i < 8; ++i) Py_CLEAR(dtypes[i]);
    return -1;
  }
  return 0;
}

#define SORVANE_INPUTS_DOC                                                            \
  "The inputs are lineA, lineB, levelA, levelB, lowerRef, pivot, upperRef; each an\n" \
  "array or a scalar, broadcast together. Values are compared exactly as given\n"     \
  "(a NaN fails every comparison, +0 equals -0, infinities lie beyond every finite\n" \
  "value): float64 as it is, float32 when all seven are float32, any other real\n"    \
  "type after numpy's cast to float64. That answer is the same in any floating-\n"    \
  "point environment (denormals-are-zero, flush-to-zero, unmasked exceptions),\n"     \
  "which it leaves as it was.\n\n"                                                    \
  "The lower-level pattern: lineB < lineA, levelA > -80, levelB < -80,\n"             \
  "lowerRef < pivot. The upper-level pattern: lineB > lineA, levelA < -20,\n"         \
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

PyMethodDef methods[] = {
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

int addUfunc(PyObject* module, const char* name, void** data, const char* doc) {
  PyObject* ufunc =
      PyUFunc_FromFuncAndData(loops, data, types, 2, 7, 1, PyUFunc_None, name, doc, 0);
  if (ufunc == nullptr) return -1;
  reinterpret_cast<PyUFuncObject*>(ufunc)->type_resolver = resolveTypes;
  if (PyModule_AddObject(module, name, ufunc) < 0) {
    Py_DECREF(ufunc);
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
  if (addUfunc(module, "analysis", directData, analysisDoc) < 0 ||
      addUfunc(module, "analysis1", swappedData, analysis1Doc) < 0) {
    Py_DECREF(module);
    return nullptr;
  }
  return module;
}
