/* The two levels of the signal rule, as plain macros so that the assembly of
 * the exports reads the same numbers as the C++ rule. Both are exact doubles. */
#pragma once

#define SORVANE_LOWER_LEVEL -80.0
#define SORVANE_UPPER_LEVEL -20.0
