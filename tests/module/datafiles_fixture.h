// A data folder (the record manager's, on the back end of the test's parameter) and a separate
// post-file folder, and a client context whose session may change everything: the ground of the
// access-module tests.
#pragma once

#include "backend_fixture.h"
#include "client_context.h"
#include "client_files.h"
#include "close_files.h"
#include "datafile.h"
#include "host.h"
#include "module_state.h"
#include "recording_ui.h"
#include "rm_engine.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

constexpr uint16_t TEST_USER_WORD = 11;
constexpr uint16_t TEST_USER_WORD2 = 22;
constexpr int32_t TEST_BUSINESS = 42;

class DataFilesTest : public BackendTest {
protected:
    void SetUp() override {
        ResetModuleState();
        BackendTest::SetUp();
        std::strcpy(g_config.paths.data_folder, data.path().c_str());
        std::strcpy(g_config.paths.post_folder, post.path().c_str());
        std::memset(session, 0, sizeof session);
        session_set16(session, SESSION_USER_WORD, TEST_USER_WORD);
        session_set16(session, SESSION_USER_WORD2, TEST_USER_WORD2);
        session_set16(session, SESSION_ACCESS_LEVEL, 0xFFFF);
        g_client.session = session;
        g_client.business_recno = TEST_BUSINESS;
        g_client.business_type = 1;
        std::strcpy(g_client.chart_code, "ABCD");
        std::memcpy(g_client.post_file_code, "0A1", 3);
    }
    void TearDown() override {
        CloseRecordFiles();
        CloseCountedFile(g_client_file, -1);
        CloseCountedFile(g_business_file, -1);
        Close_File_mast010(0);
        BackendTest::TearDown();
    }
    // On the file back end: whether a file of that exact name lies in a folder.
    static bool on_disk(const TempFolder &folder, const std::string &name) {
        return std::filesystem::exists(folder.file(name));
    }

    TempFolder post;
    unsigned char session[SESSION_RECORD_SIZE];
    RecordingUi ui;
};
