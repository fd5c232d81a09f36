// The ODBC scalar functions of expression programs. The interpreter hands every call
// instruction to rcScalarFnEval (declared with the interpreter, values/expr_run.h); this
// header adds the calendar helper the functions share with the rest of the engine.
#pragma once

#include <cstdint>

// The day of the week of a Gregorian date: 1 for Sunday up to 7 for Saturday.
int16_t rcDayOfWeek(int year, int month, int day);
