/*
 * Builds the sample practice through sample::build_practice and, only when that succeeds, prints
 * what the returned Report counted: clients per business type, charts, persons, entries and record
 * files. A failure prints the builder's error and returns EXIT_FAILED with no summary.
 */
#include "demo.h"

#include "host_run.h"

#include <cstdio>
#include <string>

namespace qxabak {

int run_demo(const sample::Target &target, const sample::Sizes &sizes) {
    sample::Report report;
    std::string error;
    if (!sample::build_practice(target, sizes, &report, &error)) {
        std::fprintf(stderr, "qxabak: demo: %s\n", error.c_str());
        return EXIT_FAILED;
    }
    std::printf("Sample practice in %s%s (seed %llu):\n", target.data_folder.c_str(),
                target.sql ? " (SQL back end)" : "", static_cast<unsigned long long>(sizes.seed));
    std::printf("  %d clients:", report.clients);
    const char *separator = " ";
    // The separator is a space before the first type and ", " after it, giving for example "  12
    // clients: 7 A, 5 B".
    for (const auto &[type, count] : report.clients_by_type) {
        std::printf("%s%d %s", separator, count, sample::business_type_name(type));
        separator = ", ";
    }
    std::printf("; %d of them academies\n", report.academies);
    std::printf("  %d charts (%d enhanced), each with its post-file index\n", report.charts, report.enhanced_charts);
    std::printf("  %d persons, %d involvements (%d traders with account order numbers), %d dated partner shares\n",
                report.persons, report.involvements, report.traders, report.shares);
    std::printf("  %d account periods; %d posting entries with %d lines; %d adjustments\n", report.periods,
                report.entries, report.lines, report.adjustments);
    std::printf("  %d record files\n", report.record_files);
    return EXIT_DONE;
}

}  // namespace qxabak
