// Names found through kept folder listings: a file made or removed after a folder was listed, by
// this process through any of the platform calls or behind them, or by another process, is seen
// as it is on disk; names still match without case.
#include "backend_fixture.h"
#include "crt.h"
#include "record_file.h"
#include "rm_names.h"
#include "win32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using qx::rm::Backend;

namespace {

// Runs `body` in a child process and waits for it: a change made by another process.
void in_another_process(const std::function<void()> &body) {
    const pid_t pid = fork();
    if (pid == 0) {
        body();
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

void make_plain_file(const std::string &path) {
    const int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path;
    close(fd);
}

class FolderListingTest : public BackendTest {
protected:
    void SetUp() override {
        BackendTest::SetUp();
        folder = data.path() + "/";
        make_plain_file(folder + "Anchor.dat");
        settle();
    }
    // Lists the folder once its last change is past the clock's resolution: the listing is then
    // kept until the folder's times move, so that what follows shows that a change moves them.
    void settle() {
        std::this_thread::sleep_for(std::chrono::milliseconds(120));
        EXPECT_EQ(qx::rm::resolve_file(folder + "ANCHOR.DAT"), folder + "Anchor.dat");
    }
    std::vector<std::string> search(const std::string &pattern) {
        std::vector<std::string> found;
        ffblk f{};
        for (int rc = findfirst((folder + pattern).c_str(), &f, 0); rc == 0; rc = findnext(&f))
            found.push_back(f.ff_name);
        return found;
    }

    std::string folder;
};

struct Maker {
    const char *name;
    std::function<void(const std::string &path)> make;
};

std::vector<Maker> makers() {
    return {
        {"RecordManager", [](const std::string &path) { ASSERT_EQ(RecordFile::create(path, sample_spec()), BT_OK); }},
        {"Crt",
         [](const std::string &path) {
             int fd = -1;
             ASSERT_EQ(_sopen_dispatch(path.c_str(), _O_CREAT | _O_WRONLY | _O_BINARY, _SH_DENYNO, _S_IREAD | _S_IWRITE,
                                       &fd, 0),
                       0);
             _close(fd);
         }},
        {"BehindThePlatformCalls", [](const std::string &path) { make_plain_file(path); }},
        {"AnotherProcess", [](const std::string &path) { in_another_process([&] { make_plain_file(path); }); }},
    };
}

// The one name in the folder that equals `name` without case, as the folder lists it.
std::string name_on_disk(const std::string &folder, const std::string &name) {
    std::string found;
    for (const auto &entry : std::filesystem::directory_iterator(folder)) {
        const std::string candidate = entry.path().filename().string();
        if (qx::rm::to_upper(candidate) == qx::rm::to_upper(name)) found = candidate;
    }
    return found;
}

TEST_P(FolderListingTest, AFileMadeAfterTheFolderWasListedIsFoundWithoutCase) {
    for (const Maker &maker : makers()) {
        SCOPED_TRACE(maker.name);
        const std::string spelled = std::string("made") + maker.name + ".qxl";
        const std::string asked = folder + qx::rm::to_lower(spelled);
        // Listed (and missed) first: a name no file has comes back in its upper-case spelling.
        ASSERT_EQ(qx::rm::resolve_file(asked), folder + qx::rm::to_upper(spelled));
        if (GetParam() == Backend::Sql && std::string(maker.name) == "RecordManager")
            make_plain_file(folder + spelled);   // the SQL back end keeps record files in its database
        else
            maker.make(folder + spelled);
        const std::string made = name_on_disk(data.path(), spelled);
        ASSERT_FALSE(made.empty());
        ASSERT_NE(made, qx::rm::to_lower(spelled)) << "asked in another spelling than the file's";
        EXPECT_EQ(qx::rm::resolve_file(asked), folder + made);
        const auto found = search("MADE*.QXL");
        EXPECT_NE(std::find(found.begin(), found.end(), made), found.end());
        settle();
    }
}

struct Remover {
    const char *name;
    std::function<void(const std::string &folder, const std::string &name)> remove;
};

TEST_P(FolderListingTest, AFileRemovedAfterTheFolderWasListedIsNotFound) {
    const std::vector<Remover> removers = {
        {"RecordManager",
         [](const std::string &folder, const std::string &name) { EXPECT_EQ(Delete_File_file010(folder.c_str(), name.c_str()), 1); }},
        {"Crt", [](const std::string &folder, const std::string &name) { EXPECT_EQ(_unlink((folder + name).c_str()), 0); }},
        {"Rename",
         [](const std::string &folder, const std::string &name) {
             EXPECT_TRUE(MoveFileExA((folder + name).c_str(), (folder + "moved.tmp").c_str(), MOVEFILE_REPLACE_EXISTING));
         }},
        {"BehindThePlatformCalls",
         [](const std::string &folder, const std::string &name) { EXPECT_EQ(unlink((folder + name).c_str()), 0); }},
        {"AnotherProcess",
         [](const std::string &folder, const std::string &name) {
             in_another_process([&] { _exit(unlink((folder + name).c_str()) == 0 ? 0 : 1); });
         }},
    };
    for (const Remover &remover : removers) {
        SCOPED_TRACE(remover.name);
        const std::string spelled = std::string("gone") + remover.name + ".bup";
        make_plain_file(folder + spelled);
        settle();
        const std::string wanted = folder + qx::rm::to_upper(spelled);
        ASSERT_EQ(qx::rm::resolve_file(wanted), folder + spelled);
        remover.remove(folder, spelled);
        EXPECT_EQ(qx::rm::resolve_file(wanted), wanted) << "the upper-case spelling of a name no file has";
        EXPECT_TRUE(search("GONE*.BUP").empty());
        EXPECT_TRUE(qx::rm::list_matching(data.path(), "gone*").empty());
    }
}

TEST_P(FolderListingTest, ASearchFindsEveryNameOnceInOrderAndThoseMadeAheadOfIt) {
    for (const char *name : {"b1.qxl", "B3.QXL", "a2.Qxl", "c9.txt"}) make_plain_file(folder + name);
    settle();
    std::vector<std::string> found;
    ffblk f{};
    for (int rc = findfirst((folder + "*.QXL").c_str(), &f, 0); rc == 0; rc = findnext(&f)) {
        found.push_back(f.ff_name);
        // Made by another process while the search goes on, after the name just found.
        if (found.size() == 1) in_another_process([&] { make_plain_file(folder + "b2.qxl"); });
    }
    EXPECT_EQ(found, (std::vector<std::string>{"B3.QXL", "a2.Qxl", "b1.qxl", "b2.qxl"}));
}

INSTANTIATE_TEST_SUITE_P(Backends, FolderListingTest, both_backends(), backend_name);

}  // namespace
