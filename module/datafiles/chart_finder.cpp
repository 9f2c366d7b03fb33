/*
 * Picks the chart of accounts that holds a business's data, by one of two routes chosen by whether
 * the SQL back end is in use. On files, it lists the chart files by name pattern and takes the
 * first chart whose link file has a record for the business. Failing that, it takes the first
 * chart whose description file holds any of the listed description types for the business. On SQL,
 * the chart the back end names for the client wins when its link file confirms it; otherwise every
 * chart with descriptions counts. The chosen code goes NUL-padded into the caller's 5-byte buffer.
 */
#include "chart_finder.h"

#include "catalogue.h"
#include "client_files.h"
#include "specific_descriptions.h"

#include <cctype>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Specific-description record types, in the order they are looked at.
constexpr uint32_t DESCRIPTION_TYPES[] = {1,  2,  13, 14, 15, 16, 32, 36, 28, 29, 30, 31, 47, 48, 49, 50,
                                          3,  4,  46, 8,  9,  10, 11, 12, 35, 39, 17, 18, 19, 20, 21, 22,
                                          33, 37, 23, 24, 25, 26, 27, 34, 38, 41, 42, 43, 44, 45};

// Works on a copy; the cast to unsigned char keeps toupper defined for bytes above 127.
std::string upper(std::string text) {
    for (char &c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Chart codes of the files matching "<prefix>*.QXL" in the data folder, in search order.
std::vector<std::string> chart_codes(const char *prefix) {
    std::vector<std::string> codes;
    char pattern[BT_MAX_PATH];
    const std::string name = std::string(prefix) + "*.QXL";
    // The pattern joins the data folder and the prefix plus "*.QXL", as in "QCHA*.QXL".
    Set_Path_btrv020(pattern, g_config.paths.data_folder, name.c_str());
    if (CICOREIsUsingSQL()) {
        char **names = nullptr;
        // The back end hands back an array that must be freed together with its count.
        const int count = CICOREGetMatchingFiles(pattern, &names);
        // The four characters after the four-letter prefix are the chart code, e.g. "QCHAABCD.QXL"
        // gives "ABCD".
        for (int i = 0; i < count; ++i) codes.push_back(upper(names[i]).substr(4, 4));
        CICOREFreeStringArray(names, count);
    } else {
        ffblk found{};
        // findfirst and findnext return 0 while a match exists, so the loop ends at the first
        // nonzero status.
        for (int rc = findfirst(pattern, &found, 0); rc == 0; rc = findnext(&found))
            codes.push_back(upper(found.ff_name).substr(4, 4));
    }
    return codes;
}

bool linked_on(const std::string &chart, int32_t business_recno) {
    // A null post code asks only whether the link record exists; any status but BT_OK, an open
    // failure included, counts as not linked.
    return ReadChartLink(chart.c_str(), business_recno, nullptr) == BT_OK;
}

bool has_descriptions_on(const std::string &chart, int32_t business_recno) {
    // A chart whose description file does not open has no descriptions.
    if (OpenDataFile(g_descriptions_file, chart.c_str()) != BT_OK) return false;
    bool found = false;
    for (uint32_t type : DESCRIPTION_TYPES) {
        unsigned char key[DESCRIPTION_KEY_SIZE] = {};
        put_i32(key + DESCRIPTION_TYPE, int32_t(type));
        put_i32(key + DESCRIPTION_RECNO, business_recno);
        // A greater-or-equal read can land on a later type or business, so both fields of the
        // record found are checked before it counts.
        if (ReadDataFile(g_descriptions_file, BT_GET_GREATER_OR_EQUAL, key, sizeof key) != BT_OK) continue;
        const unsigned char *r = g_descriptions_file.record;
        if (uint32_t(get_i32(r + DESCRIPTION_TYPE)) == type && get_i32(r + DESCRIPTION_RECNO) == business_recno) {
            found = true;
            break;
        }
    }
    // Read only: a commit failure this close meets belongs to the files that wrote, which answer with it.
    (void)BOP(BT_CLOSE, &g_descriptions_file.block, 0);
    return found;
}

void set_code(char *out, const std::string &code) {
    // Clearing all 5 bytes first keeps the result NUL-terminated: "AB" becomes "AB" followed by
    // three zeros.
    std::memset(out, 0, 5);
    std::memcpy(out, code.c_str(), std::min<size_t>(4, code.size()));
}

int find_on_files(char *chart_code, int32_t business_recno) {
    const std::vector<std::string> charts = chart_codes("QCHA");
    if (charts.empty()) return -1;
    // The first chart is written before any test, so the caller has a code even for the result 1.
    set_code(chart_code, charts.front());
    if (charts.size() == 1) return business_recno == 0 || linked_on(charts.front(), business_recno) ? 0 : -1;
    // With several charts and no business, the answer is "several" and no file is probed.
    if (business_recno == 0) return 1;
    std::string described;
    for (const std::string &chart : charts) {
        if (linked_on(chart, business_recno)) {
            set_code(chart_code, chart);
            return 0;
        }
        // Only the first described chart is kept, and once one is found later charts are not
        // probed for descriptions; a later linked chart still wins over it.
        if (described.empty() && has_descriptions_on(chart, business_recno)) described = chart;
    }
    if (described.empty()) return -1;
    set_code(chart_code, described);
    return 0;
}

int find_on_sql(char *chart_code, int32_t business_recno) {
    char code[8] = {};
    // A chart named by the back end is used only when its link file also has the business.
    if (CICOREGetClientChart(business_recno, code) == 1 && linked_on(code, business_recno)) {
        set_code(chart_code, code);
        return 0;
    }
    std::vector<std::string> described;
    for (const std::string &chart : chart_codes("QCHS"))
        if (has_descriptions_on(chart, business_recno)) described.push_back(chart);
    if (described.empty()) return -1;
    set_code(chart_code, described.front());
    // Several described charts return their count, e.g. 3, with the first one's code written.
    return described.size() == 1 ? 0 : int(described.size());
}

}  // namespace

int FindClientCharts(char *chart_code, int32_t business_recno) {
    return CICOREIsUsingSQL() ? find_on_sql(chart_code, business_recno) : find_on_files(chart_code, business_recno);
}
