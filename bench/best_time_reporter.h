#pragma once
// A console reporter that also keeps the best time per iteration of each
// benchmark over its repetitions, for the ratio tables the benchmarks print:
// the best time is the one a busy machine disturbs least.

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

class BestTimeReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
        {
            if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations <= 0)
                continue;
            const double perIteration = run.real_accumulated_time / double(run.iterations);
            const auto known = seconds.find(run.run_name.function_name);
            if (known == seconds.end() || perIteration < known->second)
                seconds[run.run_name.function_name] = perIteration;
        }
    }
    // Seconds per iteration by benchmark name.
    std::map<std::string, double> seconds;
};
