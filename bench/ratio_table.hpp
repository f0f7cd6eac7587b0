// ratio_table.hpp - collects the benchmark runs and prints them as one table
// of ratios: each case beside memcpy of the same number of bytes and beside
// pixman doing the same operation.
//
//   CollectingReporter reporter;                 // prints as the console reporter does
//   benchmark::RunSpecifiedBenchmarks(&reporter);
//   print_ratio_table(cases, reporter);
//
// Ratios are of times: "x memcpy" is this case's time over the time memcpy
// takes for the same bytes (at memcpy's measured rate in the same regime),
// "x pixman" its time over pixman's for the same paint. Above 1 is slower.
// Times are CPU time per paint; with --benchmark_repetitions the median.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace StandardEffects::bench {

/// A registered benchmark as the table describes it.
struct CaseInfo {
  std::string name;         // the benchmark's name, e.g. "zoom/1920x1080/fast"
  std::string operation;    // "zoom 10x", "memcpy", "frame: effect 41"
  std::string regime;       // "1920x1080"
  std::string impl;         // "memcpy", "fast", "gather", "generic", "pixman", "component"
  double bytes = 0;         // destination bytes written per iteration (mean)
  std::string memcpy_name;  // the memcpy case of its regime; empty for none
  std::string pixman_name;  // pixman doing the same; empty for none
};

class CollectingReporter : public benchmark::ConsoleReporter {
 public:
  struct Result {
    std::vector<double> seconds;  // CPU seconds per iteration, one per repetition
    double aggregate_median = 0;  // seconds, from the reported median when single runs are not reported
    std::string label;
    std::string error;
  };

  /// Coloured when standard output is a terminal (a reporter given to
  /// RunSpecifiedBenchmarks does not see --benchmark_color).
  CollectingReporter();

  void ReportRuns(const std::vector<Run>& runs) override;
  const std::map<std::string, Result>& results() const { return results_; }

 private:
  std::map<std::string, Result> results_;
};

/// Prints one row for every case that ran, in the order of `cases`.
void print_ratio_table(const std::vector<CaseInfo>& cases, const CollectingReporter& reporter);

}  // namespace StandardEffects::bench
