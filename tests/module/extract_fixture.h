// A sample practice built in a temporary folder on the back end of the test's parameter, a
// client chosen from it into the client context, and a log of everything an extract writes
// (titles, records, end markers) taken through the extract file's trace seam.
#pragma once

#include "backend_fixture.h"
#include "catalogue.h"
#include "host_api.h"
#include "chart_finder.h"
#include "client_context.h"
#include "client_files.h"
#include "crt.h"
#include "close_files.h"
#include "datafile.h"
#include "entry.h"
#include "extractfile.h"
#include "host.h"
#include "host_state.h"
#include "module_state.h"
#include "recording_ui.h"
#include "rm_engine.h"
#include "sample.h"
#include "temp_folder.h"
#include "ui_services.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

struct WrittenItem {
    int event = 0;                        // EXTRACT_TRACE_TITLE, _RECORD or _END
    std::vector<unsigned char> bytes;     // the title's text or the record's bytes
    std::string text() const { return std::string(bytes.begin(), bytes.end()); }
};

inline std::vector<WrittenItem> g_written;

inline void record_written(int event, const void *data, int length) {
    WrittenItem item;
    item.event = event;
    if (data && length > 0) {
        const auto *p = static_cast<const unsigned char *>(data);
        item.bytes.assign(p, p + length);
    }
    g_written.push_back(std::move(item));
}

// The file name at the end of a title ('/' or '\' before it).
inline std::string title_file_name(const std::string &title) {
    const size_t at = title.find_last_of("/\\");
    return at == std::string::npos ? title : title.substr(at + 1);
}

constexpr int32_t TEST_STAFF_ID = 4711;

// Whether a record file exists on the back end in force.
inline bool record_file_exists(const std::string &folder, const std::string &name) {
    if (qx::rm::environment().backend == qx::rm::Backend::Sql) return !qx::rm::sql_file_names(name).empty();
    return std::filesystem::exists(std::filesystem::path(folder) / qx::rm::canonical_file_name(name));
}

class ExtractPracticeTest : public ::testing::TestWithParam<qx::rm::Backend> {
protected:
    // The practice each test starts from.
    virtual qxabak::sample::Sizes practice_sizes() const {
        qxabak::sample::Sizes sizes;
        sizes.clients = 15;
        sizes.entries = 4;
        sizes.lines = 3;
        sizes.seed = 7;
        return sizes;
    }
    void SetUp() override {
        ResetModuleState();
        std::string error;
        database = test_sql_database(data.path());
        ASSERT_TRUE(
            qxabak::sample::build_practice({data.path(), "", sql(), database}, practice_sizes(), &report, &error))
            << error;
        // The suite's services read the host's options, the module its configuration.
        qx::host::Options options;
        options.data_folder = data.path();
        options.backend = sql() ? "sql" : "file";
        options.sql_database = database;
        qx::host::set_options(options);
        std::strcpy(g_config.paths.data_folder, data.path().c_str());
        std::strcpy(g_config.paths.post_folder, data.path().c_str());
        std::memset(session, 0, sizeof session);
        put_i16(session + SESSION_ACCESS_LEVEL, -1);
        put_i32(session + SESSION_STAFF_ID, TEST_STAFF_ID);
        g_written.clear();
        g_extract_trace = record_written;
    }
    void TearDown() override {
        CloseAllFiles();
        Close_File_mast010(0);
        qx::rm::configure(qx::rm::Environment{});
        qx::host::set_options(qx::host::Options{});
    }
    bool sql() const { return GetParam() == qx::rm::Backend::Sql; }

    // The clients of the practice, in identifier order.
    std::vector<qx::catalogue::Client> clients() const { return qx::catalogue::list_clients(data.path()); }
    // The first client of a business type (and academy flag), or an empty identifier.
    std::string client_of_type(int type) const {
        for (const auto &c : clients()) {
            qx::catalogue::Business b;
            if (qx::catalogue::read_business(data.path(), c.business_recno, &b) && b.type == type && !b.academy)
                return c.id;
        }
        return "";
    }
    // Puts a client and its chart into the client context as a session would.
    void select(const std::string &client_id) {
        qx::catalogue::Business business;
        ASSERT_TRUE(qx::catalogue::read_client_business(data.path(), client_id, &business)) << client_id;
        g_client = ClientContext{};
        g_client.session = session;
        g_client.business_recno = business.recno;
        std::strncpy(g_client.client_id, client_id.c_str(), CLIENT_ID_SIZE - 1);
        std::strncpy(g_client.business_name, business.name.c_str(), BUSINESS_NAME_SIZE - 1);
        g_client.business_type = business.type;
        char chart[8] = {};
        ASSERT_GE(FindClientCharts(chart, business.recno), 0) << client_id;
        std::strcpy(g_client.chart_code, chart);
    }
    // A post-file family file of the selected client, by its letter.
    std::string family_name(char letter) const {
        return std::string(g_client.chart_code) + std::string(g_client.post_file_code, 3) + letter + ".QXL";
    }
    // The sections the selected client's extract must hold, in order, by the file names that end
    // their titles: what its business type has, and what its files hold.
    std::vector<std::string> expected_sections() const {
        const bool group = IsGroupBusinessType(g_client.business_type);
        std::vector<std::string> names = {family_name(group ? 'G' : 'P')};
        if (!group) {
            const bool adjustments = record_file_exists(data.path(), family_name('M'));
            if (record_file_exists(data.path(), family_name('Q'))) names.push_back(family_name('Q'));
            if (adjustments) names.push_back(family_name('M'));
            if (adjustments && record_file_exists(data.path(), family_name('N'))) names.push_back(family_name('N'));
            if (record_file_exists(data.path(), family_name('B'))) {
                names.push_back(family_name('B'));
                for (const char *n : {"qdat1204.qxl", "qdat1205.qxl", "QDAT1203.qxl"}) names.push_back(n);
            }
        }
        for (const char *n : {"qdat3005.qxl", "extractreplaceclientixbrl", "qchsxxxx.qxl"}) names.push_back(n);
        if (!group)
            for (const char *n : {"qchfxxxx.qxl", "qdat3101.qxl", "QDAT1203.qxl"}) names.push_back(n);
        if (record_file_exists(data.path(), "QDAT3009.QXL")) names.push_back("QDAT3009.qxl");
        if (record_file_exists(data.path(), "QDAT3014.QXL")) names.push_back("QDAT3014.qxl");
        if (record_file_exists(data.path(), "QDAT3013.QXL")) names.push_back("QDAT3013.qxl");
        for (const char *n : {"QDAT1327.QXL", "qdat1325.qxl", "qdat1350.qxl", "clientapdates", "extractreplacemultipletrades"})
            names.push_back(n);
        return names;
    }
    // The titles written, in order, by the file names that end them.
    static std::vector<std::string> section_names() {
        std::vector<std::string> names;
        for (const WrittenItem &item : g_written)
            if (item.event == EXTRACT_TRACE_TITLE) names.push_back(title_file_name(item.text()));
        return names;
    }

    TempFolder data, out;
    std::string database;   // the SQL back end's
    qxabak::sample::Report report;
    unsigned char session[SESSION_RECORD_SIZE];
    RecordingUi ui;
};
