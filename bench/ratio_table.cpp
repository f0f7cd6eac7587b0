/*
 * Gathers CPU times while the benchmarks run and afterwards turns them into rows of time,
 * throughput and ratios. ReportRuns fills a map keyed by the benchmark's function name;
 * print_ratio_table walks the cases and looks them up there, so a case's name must equal the key
 * its runs were stored under. Medians are worked out at printing, for the case and for its memcpy
 * and pixman counterparts alike, so the runs must be over by then.
 */
#include "bench/ratio_table.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <optional>

namespace StandardEffects::bench {

CollectingReporter::CollectingReporter()
    : benchmark::ConsoleReporter(isatty(fileno(stdout)) ? OO_ColorTabular : OO_Tabular) {}

void CollectingReporter::ReportRuns(const std::vector<Run>& runs) {
  benchmark::ConsoleReporter::ReportRuns(runs);
  for (const Run& run : runs) {
    if (run.run_type == Run::RT_Aggregate) {
      // Kept only for --benchmark_report_aggregates_only, which reports no
      // single runs: otherwise the table takes its own median of the runs.
      if (run.aggregate_name == "median" && !run.error_occurred) {
        Result& r = results_[run.run_name.function_name];
        // The adjusted time is in the run's own unit; the multiplier (1e3 for milliseconds) brings
        // it back to seconds, as the single runs are kept: 2.5 ms becomes 0.0025.
        r.aggregate_median = run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
        r.label = run.report_label;
      }
      continue;
    }
    Result& r = results_[run.run_name.function_name];
    if (run.error_occurred) {
      r.error = run.error_message;
      continue;
    }
    // The accumulated time covers all iterations of the run: 0.5 s over 200 iterations is stored
    // as 0.0025. A run with none is left out, as it would divide by zero.
    if (run.iterations > 0) r.seconds.push_back(run.cpu_accumulated_time / static_cast<double>(run.iterations));
    r.label = run.report_label;
  }
}

namespace {

std::optional<double> median_ns(const CollectingReporter& reporter, const std::string& name) {
  const auto it = reporter.results().find(name);
  if (it == reporter.results().end()) return std::nullopt;
  if (it->second.seconds.empty()) {
    if (it->second.aggregate_median > 0) return it->second.aggregate_median * 1e9;
    return std::nullopt;
  }
  // Sorts a copy, since the reporter is const. An odd count takes the middle value, an even one
  // the mean of the middle two: 1, 2, 3, 4 gives 2.5.
  std::vector<double> s = it->second.seconds;
  std::sort(s.begin(), s.end());
  const std::size_t n = s.size();
  const double median = n % 2 == 1 ? s[n / 2] : (s[n / 2 - 1] + s[n / 2]) / 2;
  return median * 1e9;
}

const CaseInfo* find_case(const std::vector<CaseInfo>& cases, const std::string& name) {
  for (const CaseInfo& c : cases)
    if (c.name == name) return &c;
  return nullptr;
}

std::string format_ns(double ns) {
  char text[32];
  if (ns >= 1e6) {
    std::snprintf(text, sizeof text, "%.2f ms", ns / 1e6);
  } else if (ns >= 1e3) {
    std::snprintf(text, sizeof text, "%.1f us", ns / 1e3);
  } else {
    std::snprintf(text, sizeof text, "%.0f ns", ns);
  }
  return text;
}

std::string format_ratio(std::optional<double> ratio) {
  if (!ratio) return "-";
  char text[32];
  std::snprintf(text, sizeof text, *ratio >= 100 ? "%.0fx" : *ratio >= 10 ? "%.1fx" : "%.2fx", *ratio);
  return text;
}

}  // namespace

void print_ratio_table(const std::vector<CaseInfo>& cases, const CollectingReporter& reporter) {
  std::printf("\nCPU time per paint (median of repetitions); GB/s of destination bytes written;\n");
  std::printf(
      "x memcpy = time / (memcpy time for the same bytes); x pixman = time / pixman's time. Above 1 is slower.\n\n");
  std::printf("%-20s %-10s %-9s %11s %8s %9s %9s  %s\n", "operation", "regime", "path", "per paint", "GB/s", "x memcpy",
              "x pixman", "rows per paint");
  std::string last_group;
  for (const CaseInfo& c : cases) {
    const auto found = reporter.results().find(c.name);
    if (found == reporter.results().end()) continue;  // filtered out
    // The memcpy rows group by impl, whatever their operation says. Groups are told apart by
    // comparing neighbours, so cases of one group must stand together in the list.
    const std::string group = (c.impl == "memcpy" ? c.impl : c.operation) + c.regime;
    if (!last_group.empty() && group != last_group) std::printf("\n");
    last_group = group;
    if (!found->second.error.empty()) {
      std::printf("%-20s %-10s %-9s error: %s\n", c.operation.c_str(), c.regime.c_str(), c.impl.c_str(),
                  found->second.error.c_str());
      continue;
    }
    const std::optional<double> ns = median_ns(reporter, c.name);
    if (!ns) continue;
    const double gbps = c.bytes / *ns;  // bytes per ns = GB/s

    std::optional<double> x_memcpy, x_pixman;
    if (const CaseInfo* m = find_case(cases, c.memcpy_name)) {
      // Scales memcpy's time to this case's bytes: if memcpy moves 8 MB in 1 ms, a case writing 2
      // MB in 0.5 ms is set against 0.25 ms and shows 2.00x.
      if (const std::optional<double> m_ns = median_ns(reporter, m->name); m_ns && m->bytes > 0)
        x_memcpy = *ns / (*m_ns * c.bytes / m->bytes);
    }
    // A pixman case that is unnamed or did not run has no median, and the column shows "-".
    if (const std::optional<double> p_ns = median_ns(reporter, c.pixman_name)) x_pixman = *ns / *p_ns;

    std::printf("%-20s %-10s %-9s %11s %8.2f %9s %9s  %s\n", c.operation.c_str(), c.regime.c_str(), c.impl.c_str(),
                format_ns(*ns).c_str(), gbps, format_ratio(x_memcpy).c_str(), format_ratio(x_pixman).c_str(),
                found->second.label.c_str());
  }
}

}  // namespace StandardEffects::bench
