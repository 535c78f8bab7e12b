#ifndef TARVCMD_BENCH_MEDIAN_H_
#define TARVCMD_BENCH_MEDIAN_H_

#include <algorithm>
#include <vector>

// The middle one of `values`, the higher of the two middles for an even
// count; 0 for none.
inline double Median(std::vector<double> values) {
  if (values.empty())
    return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

#endif  // TARVCMD_BENCH_MEDIAN_H_
