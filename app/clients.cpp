/*
 * Lists the practice's clients. It loads the module for two lookups (the business type name and
 * the chart finder), reads the configuration for the data folder and walks the catalogue's client
 * list. Each client becomes a Row filled from its business record and the chart finder, and all
 * rows are printed at the end as a fixed-width table or a JSON array. json_string is the JSON
 * quoting shared with the bulk report. The record manager is closed before anything is printed.
 */
#include "clients.h"

#include "host_api.h"
#include "host_run.h"
#include "qxabak.h"

#include <cstdio>
#include <dlfcn.h>
#include <vector>

namespace qxabak {
namespace {

using FindCharts = decltype(&QXABAKFindClientCharts);
using TypeName = decltype(&QXABAKBusinessTypeName);

struct Row {
    std::string id, type_name, business, chart;
    int type = 0;
    int charts = -1;   // the chart finder's answer: -1 none, 0 one, n several
};

// The finder's answer decides the text: -1 gives an empty cell, 0 gives the chart, and any
// positive count gives the chart followed by "(+ others)".
std::string chart_text(const Row &row) {
    if (row.charts < 0) return "";
    return row.charts == 0 ? row.chart : row.chart + " (+ others)";
}

void print_table(const std::vector<Row> &rows) {
    std::printf("%-10s  %-29s  %-40s  %s\n", "Identifier", "Business type", "Business", "Chart");
    for (const Row &r : rows)
        std::printf("%-10s  %-29s  %-40s  %s\n", r.id.c_str(), r.type_name.c_str(), r.business.c_str(),
                    chart_text(r).c_str());
}

// Every object but the first is preceded by ",\n". An empty list prints "[]" with no newline
// inside.
void print_json(const std::vector<Row> &rows) {
    std::printf("[");
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row &r = rows[i];
        std::printf("%s\n  {\"id\": %s, \"business_type\": %d, \"business_type_name\": %s, \"business\": %s, "
                    "\"chart\": %s, \"several_charts\": %s}",
                    i ? "," : "", json_string(r.id).c_str(), r.type, json_string(r.type_name).c_str(),
                    json_string(r.business).c_str(), r.charts < 0 ? "null" : json_string(r.chart).c_str(),
                    r.charts > 0 ? "true" : "false");
    }
    std::printf("%s]\n", rows.empty() ? "" : "\n");
}

}  // namespace

std::string json_string(const std::string &text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        default:
            if (c < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                out += escaped;
            } else {
                out += char(c);
            }
        }
    }
    return out + "\"";
}

int list_clients(const qx::host::Options &options, bool json) {
    std::string error;
    void *module = load_module(&error);
    if (!module) {
        std::fprintf(stderr, "qxabak: %s\n", error.c_str());
        return EXIT_FAILED;
    }
    auto find_charts = reinterpret_cast<FindCharts>(dlsym(module, "QXABAKFindClientCharts"));
    auto type_name = reinterpret_cast<TypeName>(dlsym(module, "QXABAKBusinessTypeName"));
    qx::host::set_options(options);
    ConfigRecord config;
    // A missing lookup and an unreadable configuration are reported with the same message.
    if (!find_charts || !type_name || config_read_conf010(&config) != 1) {
        std::fprintf(stderr, "qxabak: cannot read the configuration of %s\n", options.data_folder.c_str());
        return EXIT_FAILED;
    }
    std::vector<Row> rows;
    int status = BT_OK;
    const auto clients = qx::catalogue::list_clients(config.paths.data_folder, &status);
    if (status != BT_OK) {
        // A list cut short is no list: the user would take the missing clients for absent.
        std::fprintf(stderr, "qxabak: the clients of %s could not be read: %s\n", config.paths.data_folder,
                     qx::rm::status_message(status).c_str());
        (void)qx::rm::close_all();
        return EXIT_FAILED;
    }
    // A client whose business record cannot be read is still listed, with type 0, that type's name
    // and an empty business.
    for (const auto &client : clients) {
        Row row;
        row.id = client.id;
        qx::catalogue::Business business;
        if (qx::catalogue::read_business(config.paths.data_folder, client.business_recno, &business)) {
            row.type = business.type;
            row.business = business.name;
        }
        row.type_name = type_name(row.type);
        // The buffer is zero-filled, so when the finder writes nothing the chart text is empty.
        char chart[8] = {};
        row.charts = find_charts(chart, client.business_recno);
        row.chart = chart;
        rows.push_back(row);
    }
    // Only read: a commit failure belongs to what wrote, and the program's exit names it.
    (void)qx::rm::close_all();
    if (json)
        print_json(rows);
    else
        print_table(rows);
    return EXIT_DONE;
}

}  // namespace qxabak
