// methodtable.h - a program's table of the methods of one enumeration
// option: an array of rows in number order, each with the fields Method
// (the number that selects it) and Text (its name in the option table),
// and whatever else a method is (its operator, what it draws), as the
// crossing methods, the initial methods and the selection methods have.
// The option table takes its values from the table (SetMethodValues,
// params.h); a run finds its method's row by the number.
#pragma once

// The row of the table whose number is method; nullptr for a number
// without a row.
template <class MethodRow, int N>
const MethodRow* FindMethod(const MethodRow (&table)[N], int method) {
  for (const MethodRow& m : table)
    if (m.Method == method) return &m;
  return nullptr;
}
