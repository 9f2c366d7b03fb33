// A sample practice whose clients are extracted and replaced in bulk mode, as a bulk run does
// (nothing asked): the tests that move whole clients through extract files.
#pragma once

#include "extract_fixture.h"

#include "extract.h"
#include "replace.h"

#include <cstring>
#include <string>

class ReplacePracticeTest : public ExtractPracticeTest {
protected:
    // Extracts the selected client into `folder`; the file's path.
    std::string extract_to(const std::string &folder) {
        char destination[QX_PATH_BUFFER] = {};
        std::strcpy(destination, folder.c_str());
        EXPECT_EQ(RunExtract(true, true, destination, QX_PATH_BUFFER), ExtractOutcome::Completed);
        return folder + "/" + EncodeFileName(g_client.client_id) + ".BUP";
    }
    // Replaces the selected client from the file at `path`; whether it completed.
    bool replace_from(const std::string &path) {
        char buffer[QX_PATH_BUFFER] = {};
        std::strcpy(buffer, path.c_str());
        return ReplaceClient(true, true, buffer, QX_PATH_BUFFER);
    }
};
