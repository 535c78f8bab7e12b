#ifndef TARVCMD_BENCH_MEDIAN_H_
#define TARVCMD_BENCH_MEDIAN_H_

#include <algorithm>
#include <vector>

// The middle one of `values` (of the two in the middle, the higher).
inline double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

#endif  // TARVCMD_BENCH_MEDIAN_H_
