// A library that has Analysis but not Analysis1, for the checker's error path.
#include <cstdint>

extern "C" __attribute__((stdcall)) std::int32_t Analysis(double, double, double, double, double,
                                                          double, double, std::int32_t) {
  return 0;
}
