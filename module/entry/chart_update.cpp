// After a new installation every enhanced chart is rebuilt from its base chart, so that it
// carries the base chart's new accounts while keeping its own identity.
#include "chart_update.h"

#include "catalogue.h"
#include "client_files.h"
#include "entry.h"
#include "ui_services.h"

#include <cctype>
#include <cstring>
#include <string>

namespace {

std::string upper(std::string text) {
    for (char &c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// What the update form shows while the pass runs.
void show_update_text(const std::string &text) { dsp(text.c_str()); }

struct ChartControl {
    int version = 0;
    std::string base_code;
};

bool read_control(const std::string &code, ChartControl *control) {
    if (OpenChartFile(code.c_str()) != BT_OK) return false;
    const bool read = ReadChartControl() == BT_OK;
    if (read) {
        control->version = get_i16(g_chart_file.record + CHART_VERSION);
        const char *base = reinterpret_cast<const char *>(g_chart_file.record + CHART_BASE_CODE);
        control->base_code.assign(base, strnlen(base, 5));
    }
    CloseChartFile();
    return read;
}

void update_chart(const std::string &code) {
    show_update_text("Checking account chart " + code);
    ChartControl enhanced;
    if (!read_control(code, &enhanced)) return;
    if (enhanced.version < 2 || enhanced.base_code.size() != 4) return;
    show_update_text("Updating 'enhanced' account chart " + code);
    ChartControl base;
    if (!read_control(enhanced.base_code, &base) || base.version < 2) return;
    RebuildEnhancedChart(code.c_str(), enhanced.version, enhanced.base_code.c_str());
}

}  // namespace

std::vector<std::string> ListChartCodes() {
    std::vector<std::string> codes;
    char pattern[BT_MAX_PATH];
    Set_Path_btrv020(pattern, g_config.paths.data_folder, "QCHA*.QXL");
    if (CICOREIsUsingSQL()) {
        char **names = nullptr;
        const int count = CICOREGetMatchingFiles(pattern, &names);
        for (int i = 0; i < count; ++i) codes.push_back(upper(names[i]).substr(4, 4));
        CICOREFreeStringArray(names, count);
    } else {
        ffblk found{};
        for (int rc = findfirst(pattern, &found, 0); rc == 0; rc = findnext(&found))
            codes.push_back(upper(found.ff_name).substr(4, 4));
    }
    return codes;
}

void AccountsChartUpdatePass() {
    if (V2_Installed_file020(&g_config, 1) != 1) return;
    show_update_text("Searching database for accounts charts");
    for (const std::string &code : ListChartCodes()) update_chart(code);
    clrdsp();
    V2_Installed_file020(&g_config, 0);
}
