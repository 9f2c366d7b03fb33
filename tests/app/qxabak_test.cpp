// The qxabak program as a user runs it: help, exit codes and what it says.
#include "backend_fixture.h"
#include "record_file.h"
#include "temp_folder.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <libpq-fe.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>
#include <sys/wait.h>
#include <sstream>
#include <set>
#include <unistd.h>

namespace {

// exit_code stays -1 when the pipe cannot be opened or the program did not end by exiting, e.g.
// when a signal stopped it, so a crash never passes for exit 0.
struct Outcome {
    int exit_code = -1;
    std::string output;   // standard output and standard error together
};

// Runs a command line of the shell, standard error with standard output.
Outcome run_shell(const std::string &command) {
    Outcome outcome;
    // popen reads only standard output; callers add 2>&1 to the command to get error text into
    // output too.
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe) return outcome;
    std::array<char, 4096> buffer{};
    size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) outcome.output.append(buffer.data(), n);
    const int status = pclose(pipe);
    outcome.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

// Runs qxabak with arguments (already quoted for the shell that runs the test) and no input.
Outcome run_qxabak(const std::string &arguments) {
    // Only the program path is quoted here; the arguments reach the shell as given, which is why
    // callers wrap each path in single quotes. The empty input makes any question the program asks
    // read end of file instead of waiting.
    return run_shell(std::string("'") + QXABAK_PROGRAM + "' " + arguments + " </dev/null 2>&1");
}

TEST(Qxabak, HelpListsTheCommandsAndExitCodes) {
    const Outcome o = run_qxabak("--help");
    EXPECT_EQ(o.exit_code, 0);
    // Each text is looked for anywhere in the output, so the order and layout of the help are not
    // checked; the exit-code sentence must appear word for word.
    for (const char *text : {"extract", "replace", "bulk-extract", "bulk-replace", "--data", "--yes-to-all",
                             "Exit codes: 0 done, 1 the operation failed or was refused, 2 bad usage."})
        EXPECT_NE(o.output.find(text), std::string::npos) << text;
}

TEST(Qxabak, EveryCommandHasHelpWithAnExample) {
    const struct {
        const char *command, *option;
    } cases[] = {{"extract", "--to"}, {"replace", "--from"}, {"bulk-extract", "--to"}, {"bulk-replace", "--from"},
                 {"demo", "--clients"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command);
        const Outcome o = run_qxabak(std::string(c.command) + " --help");
        EXPECT_EQ(o.exit_code, 0);
        EXPECT_NE(o.output.find(c.option), std::string::npos);
        // The example must follow "Example:" on the next line, indented two spaces and starting
        // with the program name.
        EXPECT_NE(o.output.find("Example:\n  qxabak"), std::string::npos);
    }
}

TEST(Qxabak, NoCommandSaysInItsHelpThatItIsNotAvailable) {
    for (const char *command : {"extract", "replace", "bulk-extract", "bulk-replace"}) {
        SCOPED_TRACE(command);
        const Outcome o = run_qxabak(std::string(command) + " --help");
        EXPECT_EQ(o.exit_code, 0);
        // The marker must be absent from the help of each of the four commands; demo is not in
        // this list.
        EXPECT_EQ(o.output.find("(not available yet)"), std::string::npos) << o.output;
    }
}

TEST(Qxabak, BadUsageExitsTwo) {
    // The cases are no command, an unknown command before and after --help, unknown or misplaced
    // options, an unknown back end and --yes together with --no; each must give exit 2, not 1.
    for (const char *arguments : {"", "frobnicate", "frobnicate --help", "--help frobnicate", "extract --bogus",
                                  "--backend mysql extract", "--yes --no extract", "bulk-extract --business-tax",
                                  "bulk-replace --forget", "replace --json"}) {
        SCOPED_TRACE(arguments);
        EXPECT_EQ(run_qxabak(arguments).exit_code, 2);
    }
}

TEST(Qxabak, ExtractForAnUnknownClientFailsWithSelectClient) {
    TempFolder data;
    // The data folder is empty, so no client can be found; --yes keeps the run from stopping at a
    // question.
    const Outcome o = run_qxabak("--data '" + data.path() + "' extract --client NOBODY --yes");
    EXPECT_EQ(o.exit_code, 1);
    EXPECT_NE(o.output.find("No Client: Select client"), std::string::npos) << o.output;
}

}  // namespace

namespace {

TEST(Qxabak, DemoWithBadUsageExitsTwoAndMakesNothing) {
    TempFolder data;
    const std::string folder = "'" + data.path() + "/practice'";
    // A client count of 0 or 40001, a word, a negative number, an extra argument, no folder, and
    // --data given to demo must all be refused as bad usage.
    for (const std::string &arguments : std::vector<std::string>{"demo", "demo " + folder + " --clients 0", "demo " + folder + " --clients 40001",
                                        "demo " + folder + " --entries many", "demo " + folder + " --lines -1",
                                        "demo " + folder + " --seed -1", "demo " + folder + " extra",
                                        "--data /elsewhere demo " + folder}) {
        SCOPED_TRACE(arguments);
        const Outcome o = run_qxabak(arguments);
        EXPECT_EQ(o.exit_code, 2) << o.output;
    }
    // access gives nonzero for a path that does not exist, so this checks that none of the refused
    // runs made the practice folder.
    EXPECT_NE(access((data.path() + "/practice").c_str(), F_OK), 0);
}

TEST(Qxabak, DemoThenClientsListsEveryBusinessType) {
    TempFolder data;
    const std::string folder = data.path() + "/practice";
    // With 16 clients and seed 9 the listings below are expected to show every business type.
    const Outcome demo = run_qxabak("demo '" + folder + "' --clients 16 --entries 3 --lines 2 --seed 9");
    ASSERT_EQ(demo.exit_code, 0) << demo.output;
    EXPECT_NE(demo.output.find("16 clients"), std::string::npos) << demo.output;

    const Outcome table = run_qxabak("--data '" + folder + "' clients");
    ASSERT_EQ(table.exit_code, 0) << table.output;
    for (const char *name : {"Limited Company", "Partnership", "Sole Trader", "Other", "Group", "Limited Liability Partnership",
                             "Incorporated Charity", "Unincorporated Charity", "Incorporated Charity Group",
                             "Unincorporated Charity Group", "AB/C"})
        EXPECT_NE(table.output.find(name), std::string::npos) << name;

    const Outcome json = run_qxabak("--data '" + folder + "' clients --json");
    ASSERT_EQ(json.exit_code, 0) << json.output;
    // Type 6 is not expected; the trailing comma keeps type 1 from matching "business_type": 10 or
    // 11.
    for (int type : {1, 2, 3, 4, 5, 7, 8, 9, 10, 11})
        EXPECT_NE(json.output.find("\"business_type\": " + std::to_string(type) + ","), std::string::npos) << type;
    // Every client has its chart.
    EXPECT_EQ(json.output.find("\"chart\": null"), std::string::npos) << json.output;

    // A folder that holds a practice already is left alone.
    const Outcome again = run_qxabak("demo '" + folder + "'");
    // A demo into a practice folder is refused as a failed operation, exit 1, since its usage is
    // correct.
    EXPECT_EQ(again.exit_code, 1);
    EXPECT_NE(again.output.find("holds record files already"), std::string::npos) << again.output;
}

}  // namespace

namespace {

// The rows of every table of the SQLite files in a folder, every column as bytes.
std::map<std::string, std::string> folder_rows(const std::string &folder) {
    std::map<std::string, std::string> rows;
    // Tables in name order and rows in rowid order make the text the same for the same contents; a
    // file that cannot be opened is marked "unreadable" and its handle is closed all the same.
    for (const auto &entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        sqlite3 *db = nullptr;
        if (sqlite3_open_v2(entry.path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            rows[name] = "unreadable";
            sqlite3_close_v2(db);
            continue;
        }
        std::string &text = rows[name];
        sqlite3_stmt *tables = nullptr;
        sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name", -1, &tables, nullptr);
        while (sqlite3_step(tables) == SQLITE_ROW) {
            const std::string table = reinterpret_cast<const char *>(sqlite3_column_text(tables, 0));
            text += "[" + table + "]";
            sqlite3_stmt *s = nullptr;
            sqlite3_prepare_v2(db, ("SELECT * FROM \"" + table + "\" ORDER BY rowid").c_str(), -1, &s, nullptr);
            while (sqlite3_step(s) == SQLITE_ROW)
                for (int c = 0; c < sqlite3_column_count(s); ++c) {
                    // Each column is read as bytes whatever its type; a NULL gives no bytes, and
                    // the '|' after every column keeps "ab","c" apart from "a","bc".
                    const void *blob = sqlite3_column_blob(s, c);
                    text.append(static_cast<const char *>(blob ? blob : ""), size_t(sqlite3_column_bytes(s, c)));
                    text += '|';
                }
            sqlite3_finalize(s);
        }
        sqlite3_finalize(tables);
        sqlite3_close_v2(db);
    }
    return rows;
}

TEST(Qxabak, DemoInTwoRunsGivesTheSameRecords) {
    TempFolder data;
    std::map<std::string, std::string> runs[2];
    for (int run = 0; run < 2; ++run) {
        const std::string folder = data.path() + "/run" + std::to_string(run);
        // Two demos with the same options and seed, each into a folder of its own.
        const Outcome o = run_qxabak("demo '" + folder + "' --clients 20 --entries 4 --lines 3 --seed 11");
        ASSERT_EQ(o.exit_code, 0) << o.output;
        runs[run] = folder_rows(folder);
    }
    // More than 60 files must be compared, so an empty or nearly empty demo cannot pass the
    // equality below.
    ASSERT_GT(runs[0].size(), 60u);
    EXPECT_TRUE(runs[0] == runs[1]);
    // The map equality fails without naming a file; this loop names each file whose rows differ or
    // that the second run lacks.
    for (const auto &[name, rows] : runs[0]) {
        EXPECT_NE(rows, "unreadable") << name;
        EXPECT_TRUE(runs[1].count(name) && runs[1].at(name) == rows) << name;
    }
}

}  // namespace

namespace {

// The "id" values of `qxabak clients --json`.
std::vector<std::string> json_client_ids(const std::string &json) {
    std::vector<std::string> ids;
    const std::string key = "\"id\": \"";
    // Each match starts after "id": " and runs to the next quote not escaped by a backslash; a
    // backslash takes the next character as it is, so "A\"B" gives A"B. Searching again from at +
    // 1 finds the next id.
    for (size_t at = json.find(key); at != std::string::npos; at = json.find(key, at + 1)) {
        std::string id;
        for (size_t i = at + key.size(); i < json.size() && json[i] != '"'; ++i) {
            if (json[i] == '\\' && i + 1 < json.size()) ++i;
            id += json[i];
        }
        ids.push_back(id);
    }
    return ids;
}

std::string encoded_file_name(const std::string &id) {
    std::string name;
    for (char c : id) {
        if (c == '%') name += "%%";
        else if (std::string("\\/:*?\"<>|").find(c) != std::string::npos) {
            char code[8];
            std::snprintf(code, sizeof code, "%%%02x%%", static_cast<unsigned char>(c));
            name += code;
        } else name += c;
    }
    return name + ".BUP";
}

TEST(Qxabak, ExtractOfEveryDemoClientSucceeds) {
    TempFolder data;
    const std::string folder = data.path() + "/practice";
    const std::string out = data.path() + "/out";
    std::filesystem::create_directories(out);
    const Outcome demo = run_qxabak("demo '" + folder + "' --clients 50 --entries 3 --lines 2 --seed 11");
    ASSERT_EQ(demo.exit_code, 0) << demo.output;
    const Outcome json = run_qxabak("--data '" + folder + "' clients --json");
    ASSERT_EQ(json.exit_code, 0) << json.output;
    const std::vector<std::string> ids = json_client_ids(json.output);
    ASSERT_EQ(ids.size(), 50u);
    for (const std::string &id : ids) {
        const Outcome extract =
            run_qxabak("--data '" + folder + "' --client '" + id + "' --yes extract --to '" + out + "'");
        EXPECT_EQ(extract.exit_code, 0) << id << "\n" << extract.output;
        EXPECT_NE(extract.output.find("Extract Completed"), std::string::npos) << id << "\n" << extract.output;
        EXPECT_TRUE(std::filesystem::exists(out + "/" + encoded_file_name(id))) << id;
    }
}

// The section lines of `qxabak inspect`: kind and file name, without offsets and sizes.
std::vector<std::string> section_kinds(const std::string &listing) {
    std::vector<std::string> kinds;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line[0] != ';') kinds.push_back(line.substr(line.find("records") + 7));
    return kinds;
}

// Every client of a demo practice of 50 goes through the program on the back end of the test's
// parameter: extracted, verified, replaced from its own file and extracted again with the same
// sections. The back end is named to every command, the demo that makes the practice too.
class QxabakRoundTrip : public ::testing::TestWithParam<qx::rm::Backend> {
protected:
    bool sql() const { return GetParam() == qx::rm::Backend::Sql; }
    std::string backend_option() const {
        // The trailing space lets the caller append the next option directly.
        return sql() ? "--backend sql --database '" + database + "' " : "--backend file ";
    }
    TempFolder data;
    std::string database = test_sql_database(data.path() + "/practice");
};

TEST_P(QxabakRoundTrip, EveryDemoClientIsVerifiedReplacedFromItsOwnFileAndExtractedAgain) {
    constexpr size_t CLIENTS = 50;
    const std::string folder = data.path() + "/practice", out = data.path() + "/out", again = data.path() + "/again";
    const std::string practice = backend_option() + "--data '" + folder + "' ";
    const Outcome demo = run_qxabak(backend_option() + "demo '" + folder + "' --clients " + std::to_string(CLIENTS) +
                                    " --entries 3 --lines 2 --seed 5");
    ASSERT_EQ(demo.exit_code, 0) << demo.output;
    // The SQL back end keeps every record file in the practice's database (here a file when it is
    // an SQLite one), the file back end none.
    EXPECT_EQ(std::filesystem::exists(folder + "/practice.db"), sql() && is_sqlite_database(database));
    const std::vector<std::string> ids = json_client_ids(run_qxabak(practice + "clients --json").output);
    ASSERT_EQ(ids.size(), CLIENTS);
    for (const std::string &id : ids) {
        SCOPED_TRACE(id);
        const std::string client = practice + "--client '" + id + "' --yes ";
        ASSERT_EQ(run_qxabak(client + "extract --to '" + out + "'").exit_code, 0);
        const std::string file = out + "/" + encoded_file_name(id);
        // verify is given no --data, since it reads only the extract file; its whole output must
        // be the one line naming the file with OK.
        const Outcome verified = run_qxabak("verify '" + file + "'");
        EXPECT_EQ(verified.exit_code, 0) << verified.output;
        EXPECT_EQ(verified.output, file + ": OK\n");
        // Replace reads from the out folder, where the client's own extract lies under its encoded
        // name.
        const Outcome replaced = run_qxabak(client + "replace --from '" + out + "'");
        EXPECT_EQ(replaced.exit_code, 0) << replaced.output;
        EXPECT_NE(replaced.output.find("[message] Replace Post File: Replace completed successfully"), std::string::npos)
            << replaced.output;
        // The second extract goes into another folder so that the first stays to compare with.
        ASSERT_EQ(run_qxabak(client + "extract --to '" + again + "'").exit_code, 0);
        const Outcome before = run_qxabak("inspect '" + file + "'");
        const Outcome after = run_qxabak("inspect '" + again + "/" + encoded_file_name(id) + "'");
        EXPECT_EQ(after.exit_code, 0) << after.output;
        EXPECT_EQ(section_kinds(before.output), section_kinds(after.output)) << before.output << after.output;
    }
}

// Each test of the suite runs once for each back end both_backends() gives, named by backend_name.
INSTANTIATE_TEST_SUITE_P(Backends, QxabakRoundTrip, both_backends(), backend_name);

// The objects of a --json run: one line each.
std::vector<std::string> json_lines(const std::string &output, const std::string &type) {
    std::vector<std::string> lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("{\"message_type\":\"" + type + "\"", 0) == 0) lines.push_back(line);
    return lines;
}

std::set<std::string> file_names_in(const std::string &folder) {
    std::set<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

// A whole practice moved in two commands: every client marked for bulk extract is extracted into
// one folder, and that folder is replaced into a copy of the practice; extracted again from the
// copy, every client has the same sections.
TEST(QxabakBulk, BulkExtractOfAPracticeThenBulkReplaceIntoACopyReplacesEveryClient) {
    TempFolder data;
    const std::string folder = data.path() + "/practice", copy = data.path() + "/copy";
    const std::string out = data.path() + "/out", again = data.path() + "/again";
    // 200 clients so that those marked for bulk extract still give the hundred or more files the
    // test expects.
    ASSERT_EQ(run_qxabak("demo '" + folder + "' --clients 200 --entries 2 --lines 2 --seed 3").exit_code, 0);
    const Outcome extracted = run_qxabak("--data '" + folder + "' bulk-extract --to '" + out + "' --json");
    ASSERT_EQ(extracted.exit_code, 0) << extracted.output;
    const std::vector<std::string> clients = json_lines(extracted.output, "client");
    const std::set<std::string> files = file_names_in(out);
    // One client line per file: a client reported but not written, or a file with no line, makes
    // the counts differ.
    EXPECT_EQ(clients.size(), files.size());
    EXPECT_GE(files.size(), 100u) << "three clients in four are marked for bulk extract";
    for (const std::string &line : clients) EXPECT_NE(line.find("\"outcome\":\"extracted\""), std::string::npos) << line;
    const std::vector<std::string> summary = json_lines(extracted.output, "summary");
    ASSERT_EQ(summary.size(), 1u) << extracted.output;
    std::smatch log;
    // The log name carries 8 and then 4 digits; only their count is checked, so the test does not
    // depend on when it runs.
    ASSERT_TRUE(std::regex_search(summary[0], log, std::regex("\"log\":\"([^\"]+/Logs/Bulk_Extract_Log_[0-9]{8}_[0-9]{4}\\.trc)\"")))
        << summary[0];
    EXPECT_EQ(log[1].str().rfind(folder + "/Logs/", 0), 0u) << "under the data folder";
    EXPECT_TRUE(std::filesystem::exists(log[1].str()));
    EXPECT_NE(summary[0].find("\"extracted\":" + std::to_string(files.size()) + ",\"failed\":0,"), std::string::npos)
        << summary[0];

    // The replace goes into a copy, so the first extracts still belong to an untouched practice
    // and serve as the reference below.
    std::filesystem::copy(folder, copy, std::filesystem::copy_options::recursive);
    const Outcome replaced = run_qxabak("--data '" + copy + "' bulk-replace --from '" + out + "' --business-tax");
    EXPECT_EQ(replaced.exit_code, 0) << replaced.output;
    EXPECT_NE(replaced.output.find("qxabak: " + std::to_string(files.size()) + " clients replaced, 0 failed, 0 ignored; log: " +
                                   copy + "/Logs/Bulk_Replace_Log_"),
              std::string::npos)
        << replaced.output;
    const Outcome extracted_again = run_qxabak("--data '" + copy + "' bulk-extract --to '" + again + "'");
    EXPECT_EQ(extracted_again.exit_code, 0) << extracted_again.output;
    // The same file names from the copy show that every client extracted before is still there and
    // still marked for bulk extract.
    ASSERT_EQ(file_names_in(again), files);
    for (const std::string &name : files) {
        SCOPED_TRACE(name);
        const Outcome before = run_qxabak("inspect '" + out + "/" + name + "'");
        const Outcome after = run_qxabak("inspect '" + again + "/" + name + "'");
        EXPECT_EQ(section_kinds(before.output), section_kinds(after.output)) << before.output << after.output;
    }
}

TEST(QxabakBulk, AFileThatIsNotReplacedFailsTheRunAndIsNamedWithItsReason) {
    TempFolder data;
    const std::string folder = data.path() + "/practice", out = data.path() + "/out";
    ASSERT_EQ(run_qxabak("demo '" + folder + "' --clients 4 --entries 2 --lines 2").exit_code, 0);
    std::filesystem::create_directories(out);
    // The file is plain text, not an extract, and its name gives client NOBODY, whom the demo
    // practice does not hold.
    std::ofstream(out + "/NOBODY.BUP") << "not an extract";
    const Outcome o = run_qxabak("--data '" + folder + "' bulk-replace --from '" + out + "'");
    EXPECT_EQ(o.exit_code, 1) << o.output;
    // The file counts as ignored, not failed, yet the run still exits 1.
    EXPECT_NE(o.output.find("qxabak: NOBODY: ignored " + out + "/NOBODY.BUP\n    NOBODY.BUP (clientId = NOBODY):  Extract "
                            "file did not have matching client in the database to replace onto.\n"),
              std::string::npos)
        << o.output;
    EXPECT_NE(o.output.find("qxabak: 0 clients replaced, 0 failed, 1 ignored; log: " + folder + "/Logs/Bulk_Replace_Log_"),
              std::string::npos)
        << o.output;
    // The Logs folder exists by now, since the run above wrote its log there, and holds no extract
    // files, so it serves as an empty source folder.
    const Outcome empty = run_qxabak("--data '" + folder + "' bulk-replace --from '" + folder + "/Logs'");
    EXPECT_EQ(empty.exit_code, 1) << empty.output;
    EXPECT_NE(empty.output.find("Bulk Replace Failed: No extract files found in the selected folder."), std::string::npos)
        << empty.output;
}

TEST(Qxabak, VerifyRefusesADamagedFileAndSaysWhere) {
    TempFolder data;
    const std::string folder = data.path() + "/practice", out = data.path() + "/out";
    ASSERT_EQ(run_qxabak("demo '" + folder + "' --clients 1 --entries 2 --lines 2").exit_code, 0);
    const std::string id = json_client_ids(run_qxabak("--data '" + folder + "' clients --json").output).at(0);
    ASSERT_EQ(run_qxabak("--data '" + folder + "' --client '" + id + "' --yes extract --to '" + out + "'").exit_code, 0);
    const std::string file = out + "/" + encoded_file_name(id);
    const auto size = std::filesystem::file_size(file);
    // Cutting the last byte removes the end marker: a file of 5000 bytes becomes 4999, and verify
    // must report it refused at byte 4999, the offset where the file now ends.
    std::filesystem::resize_file(file, size - 1);
    const Outcome refused = run_qxabak("verify '" + file + "'");
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(refused.output, file + ": refused at byte " + std::to_string(size - 1) +
                                  ": the file ends before its closing end marker\n");
    const Outcome json = run_qxabak("verify --json '" + file + "'");
    EXPECT_NE(json.output.find("\"accepted\": false"), std::string::npos) << json.output;
    // replace with --file names the damaged extract directly and must refuse it as unreadable.
    const Outcome replace = run_qxabak("--data '" + folder + "' --client '" + id + "' --yes replace --file '" + file + "'");
    EXPECT_EQ(replace.exit_code, 1) << replace.output;
    EXPECT_NE(replace.output.find("Extract file cannot be read properly (possible data corruption)."), std::string::npos)
        << replace.output;
}

TEST(Qxabak, ExtractAnsweredNoToTheOverwriteExitsOne) {
    TempFolder data;
    const std::string folder = data.path() + "/practice";
    const std::string out = data.path() + "/out";
    std::filesystem::create_directories(out);
    ASSERT_EQ(run_qxabak("demo '" + folder + "' --clients 1 --entries 2 --lines 2").exit_code, 0);
    const std::string id = json_client_ids(run_qxabak("--data '" + folder + "' clients --json").output).at(0);
    const std::string extract = "--data '" + folder + "' --client '" + id + "' ";
    ASSERT_EQ(run_qxabak(extract + "--yes extract --to '" + out + "'").exit_code, 0);
    // The first extract made the file, so this one must ask about the overwrite; --no answers it,
    // and the refusal gives exit 1.
    const Outcome refused = run_qxabak(extract + "--no extract --to '" + out + "'");
    EXPECT_EQ(refused.exit_code, 1) << refused.output;
    EXPECT_NE(refused.output.find("EXTRACT file already EXISTS for selected client. Overwrite it?"), std::string::npos)
        << refused.output;
}

}  // namespace

namespace {

// A disk that fills up under the demo: the process may write no file beyond a small size, and
// writes beyond it are refused (SIGXFSZ ignored), as a full disk refuses them.
TEST(Qxabak, ACommitThatFindsNoRoomFailsTheRunNamesTheFileAndLeavesEveryFileWhole) {
    TempFolder data;
    const std::string folder = data.path() + "/practice";
    // trap '' XFSZ makes writes past the limit fail with an error instead of the signal ending
    // qxabak; ulimit -f in the subshell limits only the demo, not the test. 40 clients with 50
    // entries must outgrow 100 blocks.
    const Outcome o = run_shell(std::string("(trap '' XFSZ; ulimit -f 100; '") + QXABAK_PROGRAM + "' demo '" + folder +
                                "' --clients 40 --entries 50) </dev/null 2>&1");
    EXPECT_EQ(o.exit_code, 1) << o.output;
    std::smatch named;
    // The disk-full message must be the last line of the output and name a file under the practice
    // folder that still exists.
    ASSERT_TRUE(std::regex_search(o.output, named,
                                  std::regex("(^|\n)qxabak: Record manager status 18 \\(disk full\\) on commit of (.+)\n$")))
        << o.output;
    const std::string failed = named[2];
    EXPECT_EQ(failed.rfind(folder + "/", 0), 0u) << failed;
    EXPECT_TRUE(std::filesystem::exists(failed)) << failed;

    // With the file back end bound to the folder, each record file must pass the integrity check
    // and open with the module owner; only names ending in ".QXL" in capitals are checked, so
    // files named in lower case are skipped.
    const BackendScope backend(qx::rm::Backend::File, folder);
    int record_files = 0;
    for (const auto &entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() != ".QXL") continue;
        SCOPED_TRACE(entry.path().string());
        ++record_files;
        EXPECT_EQ(integrity_of(entry.path()), "ok");
        RecordFile file;
        EXPECT_EQ(file.open(entry.path(), BT_MODULE_OWNER), BT_OK);
    }
    // At least one file must have been checked, so the loop above cannot pass by finding nothing.
    EXPECT_GT(record_files, 0);
}

}  // namespace

namespace {

std::vector<unsigned char> file_bytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> names_in(const std::string &folder) {
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// A practice of a few clients in `folder`; the identifier of its first client.
std::string small_practice(const std::string &folder) {
    // EXPECT rather than ASSERT since the helper returns a value; at(0) throws when no id was
    // listed, so a failed demo still stops the test.
    EXPECT_EQ(run_qxabak("demo '" + folder + "' --clients 4 --entries 40 --lines 3").exit_code, 0);
    return json_client_ids(run_qxabak("--data '" + folder + "' clients --json").output).at(0);
}

TEST(Qxabak, ExtractMakesAMissingFolderOrSaysWhyItCannot) {
    TempFolder data;
    const std::string folder = data.path() + "/practice";
    const std::string id = small_practice(folder);
    const std::string extract = "--data '" + folder + "' --client '" + id + "' --yes extract --to ";

    const std::string nested = data.path() + "/new/nested/out";
    // Both missing parents of the nested folder must be made, and the folder must then hold only
    // the one extract.
    const Outcome made = run_qxabak(extract + "'" + nested + "'");
    EXPECT_EQ(made.exit_code, 0) << made.output;
    EXPECT_EQ(names_in(nested), std::vector<std::string>{encoded_file_name(id)});

    const std::string blocked = data.path() + "/a-file";
    std::ofstream(blocked) << "not a folder";
    // The folder cannot be made under a regular file; the message must name the folder it tried to
    // make.
    const Outcome refused = run_qxabak(extract + "'" + blocked + "/out'");
    EXPECT_EQ(refused.exit_code, 1) << refused.output;
    EXPECT_NE(refused.output.find("qxabak: cannot make the folder " + blocked + "/out: "), std::string::npos)
        << refused.output;
}

// The disk fills up while an extract is written over the client's previous one: the run fails,
// and the previous extract is still there byte for byte with nothing else beside it.
TEST(Qxabak, AnExtractThatFindsNoRoomKeepsThePreviousExtract) {
    TempFolder data;
    const std::string folder = data.path() + "/practice";
    const std::string out = data.path() + "/out";
    const std::string id = small_practice(folder);
    // Built by hand rather than through run_qxabak so that the same command can also run in the
    // subshell with the file-size limit below.
    const std::string extract = "'" + std::string(QXABAK_PROGRAM) + "' --data '" + folder + "' --client '" + id +
                                "' --yes extract --to '" + out + "'";
    ASSERT_EQ(run_shell(extract + " </dev/null 2>&1").exit_code, 0);
    const std::string file = out + "/" + encoded_file_name(id);
    const std::vector<unsigned char> good = file_bytes(file);
    // The limit below is 64 blocks of 512 bytes, 32768 bytes, so an extract above 40000 bytes
    // cannot be written in full under it.
    ASSERT_GT(good.size(), 40000u) << "the extract must outgrow the limit below";

    // 64 blocks of 512 bytes (the shell's unit for popen): room for the record files' own
    // growth, none for a second extract of this size.
    const Outcome full = run_shell("(trap '' XFSZ; ulimit -f 64; " + extract + ") </dev/null 2>&1");
    EXPECT_EQ(full.exit_code, 1) << full.output;
    EXPECT_NE(full.output.find("Write to extract file failed - Disk full?"), std::string::npos) << full.output;
    EXPECT_NE(full.output.find("Extract Failed"), std::string::npos) << full.output;
    // The previous extract must be unchanged and alone in the folder, so the failed write left no
    // partial or temporary file beside it.
    EXPECT_EQ(file_bytes(file), good);
    EXPECT_EQ(names_in(out), std::vector<std::string>{encoded_file_name(id)});
}

}  // namespace

// ---- a practice on a PostgreSQL server, and two users at once --------------------------------

namespace {

// A practice of its own on the test server (a schema no other test uses), its connections named
// so that the test can find them on the server.
std::string server_practice(const std::string &name) {
    // The process id and the name make the application name differ between test processes and
    // between tests, so a query on it finds only this test's connections.
    return test_sql_database("") + " application_name=qxapp_" + std::to_string(getpid()) + "_" + name;
}

// The options that put a command on a practice: the file back end in `folder`, or the SQL back end
// on the test server when there is one, else on DATA/practice.db.
std::string practice_options(qx::rm::Backend backend, const std::string &folder, const std::string &database) {
    std::string options = "--data '" + folder + "' ";
    if (backend == qx::rm::Backend::File) return options + "--backend file ";
    options += "--backend sql ";
    // Without a database string the SQL back end is left to its own default.
    if (!database.empty()) options += "--database '" + database + "' ";
    return options;
}

// The sections of an extract file, as `qxabak inspect` lists them.
std::vector<std::string> sections_of(const std::string &file) {
    const Outcome listing = run_qxabak("inspect '" + file + "'");
    EXPECT_EQ(listing.exit_code, 0) << listing.output;
    return section_kinds(listing.output);
}

}  // namespace

// A server that cannot be reached fails the command: exit 1, the server named with the reason, the
// password of the connection string shown nowhere, and no extract file made.
TEST(QxabakPostgres, AServerThatCannotBeReachedFailsTheCommandWithTheServerAndTheReason) {
    TempFolder data;
    const std::string out = data.path() + "/out";
    const std::string socket_folder = data.path() + "/no-server-here";
    const std::string database = "host=" + socket_folder + " user=clerk password=Sekrit-42 dbname=practice";
    const Outcome o = run_qxabak("--backend sql --database '" + database + "' --data '" + data.path() +
                                 "' --client C1 --yes extract --to '" + out + "'");
    EXPECT_EQ(o.exit_code, 1) << o.output;
    EXPECT_NE(o.output.find("PostgreSQL server " + socket_folder + ":5432, database practice: "), std::string::npos)
        << o.output;
    EXPECT_NE(o.output.find("No such file or directory"), std::string::npos) << o.output;
    EXPECT_EQ(o.output.find("Sekrit-42"), std::string::npos) << o.output;
    EXPECT_FALSE(std::filesystem::exists(out + "/C1.BUP"));
}

TEST(QxabakPostgres, ADatabaseThatDoesNotExistFailsTheCommandWithTheServersReason) {
    if (test_postgres_server().empty()) GTEST_SKIP() << "no PostgreSQL test server (QX_TEST_POSTGRES)";
    TempFolder data;
    const Outcome o = run_qxabak("--backend sql --database '" + test_postgres_server() +
                                 " dbname=qx_no_such_database' --data '" + data.path() + "' clients");
    EXPECT_EQ(o.exit_code, 1) << o.output;
    EXPECT_NE(o.output.find("database qx_no_such_database: "), std::string::npos) << o.output;
    EXPECT_NE(o.output.find("database \"qx_no_such_database\" does not exist"), std::string::npos) << o.output;
}

namespace {

// A connection of the test's own to the test server, for what a user's program cannot do.
class ServerSession {
public:
    ServerSession() : conn_(PQconnectdb(test_postgres_server().c_str())) {
        // Notices, such as the one DROP ROLE IF EXISTS gives for a role that is not there, are
        // dropped so they do not mix into the test output.
        PQsetNoticeProcessor(conn_, [](void *, const char *) {}, nullptr);
    }
    ~ServerSession() { PQfinish(conn_); }
    // Copies are deleted since the session finishes its connection in the destructor, and a copy
    // would finish it twice.
    ServerSession(const ServerSession &) = delete;
    ServerSession &operator=(const ServerSession &) = delete;
    bool ok() const { return PQstatus(conn_) == CONNECTION_OK; }
    bool run(const std::string &sql) {
        PGresult *r = PQexec(conn_, sql.c_str());
        // Only a command that returns no rows counts as done; a query returning rows gives false
        // here, which is what rows() is for.
        const bool done = PQresultStatus(r) == PGRES_COMMAND_OK;
        PQclear(r);
        return done;
    }
    // The number of rows a query gives, -1 when it fails.
    int rows(const std::string &sql) {
        PGresult *r = PQexec(conn_, sql.c_str());
        const int n = PQresultStatus(r) == PGRES_TUPLES_OK ? PQntuples(r) : -1;
        PQclear(r);
        return n;
    }

private:
    PGconn *conn_;
};

// Starts a command line of the shell in the background; its output goes to `output_file`.
pid_t start_qxabak(const std::string &arguments, const std::string &output_file) {
    // exec lets qxabak take the shell's place, so the pid waited on and its exit code are qxabak's
    // own.
    const std::string command =
        std::string("exec '") + QXABAK_PROGRAM + "' " + arguments + " </dev/null >'" + output_file + "' 2>&1";
    const pid_t pid = fork();
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char *>(nullptr));
        // _exit when execl fails keeps the forked child from running the parent's exit handlers;
        // 127 is the shell's code for a command that could not be run.
        _exit(127);
    }
    return pid;
}

int wait_exit_code(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string file_text(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

// A user the server refuses (no right to make the practice's schema) is told so: status 46 with the
// server's reason, exit 1.
TEST(QxabakPostgres, AUserWithoutRightsOnTheDatabaseIsRefusedWithTheServersReason) {
    if (test_postgres_server().empty()) GTEST_SKIP() << "no PostgreSQL test server (QX_TEST_POSTGRES)";
    // The process id keeps the role apart from other runs, and an old role of that name is dropped
    // first; the block ends the admin session before qxabak connects.
    const std::string role = "qx_clerk_" + std::to_string(getpid());
    {
        ServerSession admin;
        ASSERT_TRUE(admin.ok());
        (void)admin.run("DROP ROLE IF EXISTS " + role);
        // A new role may connect, but not make a schema in the database.
        ASSERT_TRUE(admin.run("CREATE ROLE " + role + " LOGIN"));
    }
    TempFolder data;
    const Outcome o = run_qxabak("--backend sql --database '" + test_postgres_server() + " user=" + role +
                                 " options=-csearch_path=qx_refused' --data '" + data.path() + "' clients");
    EXPECT_EQ(o.exit_code, 1) << o.output;
    EXPECT_NE(o.output.find("Record manager status 46 (access denied)"), std::string::npos) << o.output;
    EXPECT_NE(o.output.find("permission denied for database"), std::string::npos) << o.output;
}

// The server ends the replace's connection while it writes (as a server stopped under it would):
// the replace fails with the server's reason and exit 1, never "completed"; the same replace run
// again completes and the client extracts with the sections it had.
TEST(QxabakPostgres, AConnectionLostMidReplaceFailsTheReplaceAndTheReplaceRunAgainCompletes) {
    if (test_postgres_server().empty()) GTEST_SKIP() << "no PostgreSQL test server (QX_TEST_POSTGRES)";
    TempFolder data;
    const std::string folder = data.path() + "/practice", out = data.path() + "/out", again = data.path() + "/again";
    const std::string database = server_practice("dropped");
    const std::string practice = practice_options(qx::rm::Backend::Sql, folder, database);
    // 3000 entries make the replace write long enough for the test to catch it in the middle.
    ASSERT_EQ(run_qxabak(practice + "demo '" + folder + "' --clients 1 --entries 3000 --lines 5 --seed 3").exit_code, 0);
    const std::vector<std::string> ids = json_client_ids(run_qxabak(practice + "clients --json").output);
    ASSERT_EQ(ids.size(), 1u);
    const std::string client = practice + "--client '" + ids[0] + "' --yes ";
    ASSERT_EQ(run_qxabak(client + "extract --to '" + out + "'").exit_code, 0);

    ServerSession admin;
    ASSERT_TRUE(admin.ok());
    // 17 is the length of "application_name=", so application is the name server_practice put at
    // the end of the connection string.
    const std::string application = database.substr(database.rfind("application_name=") + 17);
    // Its connection is ended once it has written (a transaction holding an id of its own). A
    // replace that finished its last commit before the cut has done its work whole: it is run
    // again, at most three times, to meet the cut mid-way.
    const std::string writing = "SELECT pid FROM pg_stat_activity WHERE application_name = '" + application +
                                "' AND backend_xid IS NOT NULL";
    int exit_code = -1;
    std::string output;
    bool ended = false;
    // Up to three attempts, stopping at the first that exits 1; an attempt that exits 0 finished
    // before the cut and must then have replaced the client whole.
    for (int attempt = 0; attempt < 3 && exit_code != 1; ++attempt) {
        const pid_t replace = start_qxabak(client + "replace --from '" + out + "'", data.file("replace.log"));
        ended = false;
        // Polls about every millisecond for up to 20000 tries until the replace holds a
        // transaction with an id of its own, then ends every connection of the application; ended
        // is true only if that query returned rows.
        for (int tries = 0; tries < 20000 && !ended; ++tries) {
            if (admin.rows(writing) > 0)
                ended = admin.rows("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE application_name = '" +
                                   application + "'") > 0;
            else usleep(1000);
        }
        exit_code = wait_exit_code(replace);
        output = file_text(data.file("replace.log"));
        if (exit_code == 0) {
            ASSERT_NE(output.find("Replace completed successfully"), std::string::npos) << output;
            ASSERT_EQ(run_qxabak(client + "extract --to '" + again + "'").exit_code, 0);
            const std::string name = encoded_file_name(ids[0]);
            ASSERT_EQ(sections_of(out + "/" + name), sections_of(again + "/" + name)) << "reported complete, but not whole";
        }
    }
    // ended stays false when no attempt ever caught the replace writing, so no cut was tested.
    ASSERT_TRUE(ended) << "the replace never wrote\n" << output;
    EXPECT_EQ(exit_code, 1) << output;
    EXPECT_NE(output.find("PostgreSQL server "), std::string::npos) << output;
    EXPECT_EQ(output.find("Replace completed successfully"), std::string::npos) << output;

    // After the failed replace the same replace must complete and leave the client with the
    // sections of its first extract.
    const Outcome rerun = run_qxabak(client + "replace --from '" + out + "'");
    EXPECT_EQ(rerun.exit_code, 0) << rerun.output;
    ASSERT_EQ(run_qxabak(client + "extract --to '" + again + "'").exit_code, 0);
    const std::string name = encoded_file_name(ids[0]);
    EXPECT_EQ(sections_of(out + "/" + name), sections_of(again + "/" + name));
}

// Two users on one practice at once: a replace of one client while another is extracted, then
// replaces of two different clients. Both commands of each pair complete, and every client then
// extracts with the sections it had.
class QxabakTwoUsers : public ::testing::TestWithParam<qx::rm::Backend> {};

TEST_P(QxabakTwoUsers, AReplaceBesideAnExtractAndTwoReplacesOfDifferentClientsAllComplete) {
    TempFolder data;
    const std::string folder = data.path() + "/practice", out = data.path() + "/out", again = data.path() + "/again";
    // Without a test server the SQL back end runs on DATA/practice.db, since practice_options then
    // gives no database; the file back end ignores the database.
    const bool on_server = GetParam() == qx::rm::Backend::Sql && !test_postgres_server().empty();
    const std::string practice = practice_options(GetParam(), folder, on_server ? server_practice("two") : "");
    ASSERT_EQ(run_qxabak(practice + "demo '" + folder + "' --clients 3 --entries 300 --lines 4 --seed 9").exit_code, 0);
    const std::vector<std::string> ids = json_client_ids(run_qxabak(practice + "clients --json").output);
    ASSERT_EQ(ids.size(), 3u);
    auto client = [&](int i) { return practice + "--client '" + ids[size_t(i)] + "' --yes "; };
    // Each client's first extract lies in out, which the replaces below read from.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(run_qxabak(client(i) + "extract --to '" + out + "'").exit_code, 0);

    const struct {
        const char *name;
        int first, second;
        const char *first_command, *second_command;
    } pairs[] = {{"replace beside extract", 0, 1, "replace --from", "extract --to"},
                 {"two replaces", 0, 2, "replace --from", "replace --from"}};
    for (const auto &pair : pairs) {
        SCOPED_TRACE(pair.name);
        // An extract as second command writes to again, so it does not overwrite a file the
        // replace beside it may be reading from out.
        const std::string second_folder = std::string(pair.second_command) == "extract --to" ? again : out;
        // Both commands are started before either is waited on, so they run at the same time.
        const pid_t first = start_qxabak(client(pair.first) + pair.first_command + " '" + out + "'", data.file("first.log"));
        const pid_t second =
            start_qxabak(client(pair.second) + pair.second_command + " '" + second_folder + "'", data.file("second.log"));
        EXPECT_EQ(wait_exit_code(first), 0) << file_text(data.file("first.log"));
        EXPECT_EQ(wait_exit_code(second), 0) << file_text(data.file("second.log"));
    }
    // Client 1 was only extracted and clients 0 and 2 were replaced from their own extracts, so
    // all three must give the sections they had.
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(ids[size_t(i)]);
        ASSERT_EQ(run_qxabak(client(i) + "extract --to '" + again + "'").exit_code, 0);
        const std::string name = encoded_file_name(ids[size_t(i)]);
        EXPECT_EQ(sections_of(out + "/" + name), sections_of(again + "/" + name));
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, QxabakTwoUsers, both_backends(), backend_name);
