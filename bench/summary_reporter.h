// A Google Benchmark reporter that prints nothing and keeps the mean time
// per iteration of the last run, in microseconds, so a benchmark program can
// print its own one-line summary "NAME: VALUE UNIT".
#pragma once

#include <benchmark/benchmark.h>

#include <vector>

class summary_reporter : public benchmark::BenchmarkReporter {
   public:
    double microseconds = 0;
    bool ReportContext(const Context &) override { return true; }
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &run : runs) {
            if (run.run_type == Run::RT_Iteration) microseconds = run.GetAdjustedRealTime();
        }
    }
};
