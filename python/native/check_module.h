// sorvane.check's native part, kept apart from the ufuncs' module.
#pragma once

#include <Python.h>

namespace sorvane::python {

// Adds check_rows to `module`. Returns -1 with the error set when it cannot.
int addCheck(PyObject* module);

}  // namespace sorvane::python
