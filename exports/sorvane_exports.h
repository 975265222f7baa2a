// The exports of Sorvane.dll as a host binds them: one function-pointer type
// per export, in the stdcall convention on 32-bit x86.
#pragma once

#include <cstdint>

#if defined(__i386__)
#define SORVANE_API __attribute__((stdcall))
#else
#define SORVANE_API
#endif

namespace sorvane {

using AnalysisFn = std::int32_t(SORVANE_API*)(double, double, double, double, double, double,
                                              double, std::int32_t);
using GetStopFn = double(SORVANE_API*)(double, std::int32_t);
using LabelFn = const char*(SORVANE_API*)();
using CodingFn = std::int32_t(SORVANE_API*)(std::int32_t);

}  // namespace sorvane
