#pragma once
// How the vector mixer kernels walk a list of weight sets: groups of six (as
// many sums or error factors as they keep in registers at once), then one
// group of the rest, in order. In an unnamed namespace: every kernel file
// compiles its own copy for its own instruction set, and no copy can stand in
// for another file's.
#include <type_traits>

namespace nuvok {
namespace {

// Calls group(std::integral_constant<int, R>(), first) for sets first ..
// first + R - 1, covering 0 .. rows - 1.
template <typename Group>
void forRowGroups(int rows, Group group) {
  int first = 0;
  for (; rows - first >= 6; first += 6) group(std::integral_constant<int, 6>(), first);
  switch (rows - first) {
    case 5: group(std::integral_constant<int, 5>(), first); break;
    case 4: group(std::integral_constant<int, 4>(), first); break;
    case 3: group(std::integral_constant<int, 3>(), first); break;
    case 2: group(std::integral_constant<int, 2>(), first); break;
    case 1: group(std::integral_constant<int, 1>(), first); break;
    default: break;
  }
}

}  // namespace
}  // namespace nuvok
