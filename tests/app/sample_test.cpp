// The sample-data generator: the same seed gives the same records; the practice has every
// business type, every chart with its post-file index, the post-file family each business type
// calls for, and postings whose periods and traders exist; every file reads through the record
// manager and through SQLite alike.
#include "backend_fixture.h"
#include "catalogue.h"
#include "host_api.h"
#include "fieldtables.h"
#include "layout_people.h"
#include "layout_periods.h"
#include "layout_post.h"
#include "practicedb.h"
#include "record_file.h"
#include "rm_engine.h"
#include "rm_names.h"
#include "sample.h"
#include "temp_folder.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

using qxabak::sample::Report;
using qxabak::sample::Sizes;
using qxabak::sample::Target;

// The first three fields are clients, entries per client and lines per entry, as
// ReportMatchesTheSizes reads them. With these sizes the suite expects 30 clients, 30 × 12 = 360
// entries and 360 × 4 = 1440 lines. Each client's main post file then holds 1 + 12 × (1 + 4) = 61
// records.
const Sizes SIZES{30, 12, 4, 7};

// Business type numbers as the generator stores them. A group type (5, 10 or 11) gets a G post
// file in place of the P, M and B files.
bool is_group(int type) { return type == 5 || type == 10 || type == 11; }
// Partnership types (2 and 7) also get the Q and N files, and only they may hold partner shares.
bool is_partnership(int type) { return type == 2 || type == 7; }

// Gives a raw pointer into the string with no bounds check, so each caller keeps the offset plus
// the width it reads inside the record.
const unsigned char *bytes(const std::string &s, size_t at = 0) { return reinterpret_cast<const unsigned char *>(s.data()) + at; }
int32_t i32(const std::string &s, size_t at) { return get_i32(bytes(s, at)); }
int16_t i16(const std::string &s, size_t at) { return get_i16(bytes(s, at)); }
// Takes at most width bytes, because substr clamps at the string's end, and stops at the first
// NUL. For example, "ELTD\0" read with width 5 gives "ELTD", so a padded field compares equal to
// an unpadded code.
std::string text(const std::string &s, size_t at, size_t width) {
    const std::string field = s.substr(at, width);
    return field.substr(0, field.find('\0'));
}

// Every table of an SQLite file, row by row in rowid order, every column as bytes.
std::vector<std::string> sqlite_dump(const std::string &path) {
    std::vector<std::string> out;
    sqlite3 *db = nullptr;
    // A failed open can still leave a handle, so it is closed here. The single error line makes
    // two dumps of unreadable files differ from real dumps instead of both being empty.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close_v2(db);
        return {"cannot open " + path};
    }
    std::vector<std::string> tables;
    sqlite3_stmt *s = nullptr;
    // Tables are listed by name so two builds compare the same way whatever order they created
    // their tables in.
    sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name", -1, &s, nullptr);
    while (sqlite3_step(s) == SQLITE_ROW) tables.emplace_back(reinterpret_cast<const char *>(sqlite3_column_text(s, 0)));
    sqlite3_finalize(s);
    for (const std::string &table : tables) {
        out.push_back("table " + table);
        // Rows are taken in rowid order, which makes the dump depend only on the stored records.
        // The table name is quoted so an unusual name still prepares.
        sqlite3_prepare_v2(db, ("SELECT * FROM \"" + table + "\" ORDER BY rowid").c_str(), -1, &s, nullptr);
        while (sqlite3_step(s) == SQLITE_ROW) {
            std::string row;
            for (int c = 0; c < sqlite3_column_count(s); ++c) {
                // A NULL column gives a null blob. It is appended as zero bytes, so only the type
                // code before the colon tells it apart from an empty value.
                const void *blob = sqlite3_column_blob(s, c);
                row += std::to_string(sqlite3_column_type(s, c)) + ":";
                row.append(static_cast<const char *>(blob ? blob : ""), size_t(sqlite3_column_bytes(s, c)));
                // Each column becomes "type:bytes|", and a whole row becomes one string that
                // compares byte for byte.
                row += '|';
            }
            out.push_back(row);
        }
        sqlite3_finalize(s);
    }
    sqlite3_close_v2(db);
    return out;
}

// Returns -1 when the file does not open, when it has no records table, or when the count query
// yields no row. Zero therefore means an empty but readable file.
int64_t sqlite_count(const std::string &path) {
    sqlite3 *db = nullptr;
    int64_t count = -1;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *s = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT count(*) FROM records", -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
            count = sqlite3_column_int64(s, 0);
        sqlite3_finalize(s);
    }
    sqlite3_close_v2(db);
    return count;
}

// Names only; callers join them to the folder themselves.
std::vector<std::string> record_file_names(const std::string &folder) { return qx::rm::list_matching(folder, "*.QXL"); }

// The whole practice as SQLite sees it: file name -> its dump.
std::map<std::string, std::vector<std::string>> practice_dump(const std::string &folder) {
    // The map is keyed by file name, so two practices compare file by file, and a missing or extra
    // file shows up as a size or key mismatch.
    std::map<std::string, std::vector<std::string>> dump;
    for (const std::string &name : record_file_names(folder)) dump[name] = sqlite_dump(folder + "/" + name);
    return dump;
}

// Every record of a record file through the record manager, in the order of a key.
std::vector<std::string> read_all(const std::string &path, int key_number = 0) {
    // The result is empty both when the file does not open and when it holds no records. Tests
    // that need a file to exist check with opens or a count.
    std::vector<std::string> records;
    RecordFile file;
    if (file.open(path, BT_MODULE_OWNER) != BT_OK) return records;
    // Walks the chosen key from the first record until any status other than BT_OK, copying the
    // current record buffer after each successful get.
    for (int s = file.get(BT_GET_FIRST, key_number); s == BT_OK; s = file.get(BT_GET_NEXT, key_number))
        records.push_back(file.record);
    return records;
}

// Only a BT_OK open counts, so any failing status reads as the file being absent.
bool opens(const std::string &path) {
    RecordFile file;
    return file.open(path, BT_MODULE_OWNER) == BT_OK;
}

// The items of a record: tag -> first 32-bit value. `complete` says whether the list ended with
// its terminator exactly at the record's end.
struct Items {
    // Holds an entry only for items at least four bytes long. If a tag repeats, the later item
    // overwrites the earlier one.
    std::map<uint32_t, int32_t> values;
    // Every tag in the order met, including items too short to give a value.
    std::vector<uint32_t> order;
    bool complete = false;
};

// Long items are a 4-byte tag, a 2-byte length and then length bytes of data. For example, at 10
// with one 8-byte item, the value sits at 16 and the next tag at 24. A terminator at 24 in a
// 28-byte record sets complete.
Items long_items(const std::string &r, size_t at) {
    Items items;
    while (at + 4 <= r.size()) {
        const uint32_t tag = uint32_t(i32(r, at));
        if (tag == LONG_TAG_END) {
            items.complete = at + 4 == r.size();
            return items;
        }
        // A header cut short by the record's end stops the walk with complete still false.
        if (at + 6 > r.size()) return items;
        // The length is read unsigned, so a large stored length jumps past the end and the loop
        // exits incomplete rather than going backwards.
        const size_t length = uint16_t(i16(r, at + 4));
        if (length >= 4 && at + 6 + 4 <= r.size()) items.values[tag] = i32(r, at + 6);
        items.order.push_back(tag);
        at += 6 + length;
    }
    return items;
}

// Short items are a 2-byte tag, a 1-byte length and then data. The rules match long_items, with a
// 3-byte header and a 2-byte terminator.
Items short_items(const std::string &r, size_t at) {
    Items items;
    while (at + 2 <= r.size()) {
        const uint16_t tag = uint16_t(i16(r, at));
        if (tag == SHORT_TAG_END) {
            items.complete = at + 2 == r.size();
            return items;
        }
        if (at + 3 > r.size()) return items;
        const size_t length = uint8_t(r[at + 2]);
        if (length >= 4 && at + 3 + 4 <= r.size()) items.values[tag] = i32(r, at + 3);
        items.order.push_back(tag);
        at += 3 + length;
    }
    return items;
}

// One account period: its own id, the record number of its business, and start and end dates that
// the tests compare as plain integers.
struct Period {
    int32_t id, business, start, end;
};

// One row of the involvement file. The tests treat an ended value of 0 as still involved. Only
// type 2 with an account order above zero counts as a trader.
struct Involvement {
    int32_t business;
    uint8_t party_type;
    int32_t party;
    int16_t type;
    int32_t started, ended, account_order;
};

// A client joined to the one chart link that names its business record. links counts how many such
// links were found, so the tests can demand exactly one.
struct Client {
    std::string id;
    int32_t recno = 0;
    int type = 0;
    bool academy = false;
    std::string chart, post_code;
    int chart_version = 0;
    int links = 0;
};

// The practice as the record manager reads it.
class Practice {
public:
    // Charts are loaded first and clients second, because the link scan below needs both. A client
    // whose business record cannot be read keeps type 0 and no academy flag.
    explicit Practice(const std::string &folder) : folder_(folder) {
        for (const auto &chart : qx::catalogue::list_charts(folder)) charts_[chart.code] = chart;
        for (const auto &c : qx::catalogue::list_clients(folder)) {
            Client client;
            client.id = c.id;
            client.recno = c.business_recno;
            qx::catalogue::Business business;
            if (qx::catalogue::read_business(folder, c.business_recno, &business)) {
                client.type = business.type;
                client.academy = business.academy;
            }
            clients_.push_back(client);
        }
        // Every chart's link file is searched for each client's record number. If a client were
        // linked twice, the chart latest in code order would win and links would exceed one.
        for (const auto &[code, chart] : charts_) {
            for (const std::string &link : read_all(path("QCHP" + code + ".QXL"))) {
                for (Client &client : clients_) {
                    if (client.recno != i32(link, CHART_LINK_RECNO)) continue;
                    ++client.links;
                    client.chart = code;
                    client.post_code = text(link, CHART_LINK_POST_CODE, 4);
                    client.chart_version = chart.version;
                }
            }
        }
        // Periods are keyed by id, so a repeated id would keep only the last record read.
        for (const std::string &r : read_all(path("QDAT1202.QXL")))
            periods_[i32(r, PERIOD_ID)] = {i32(r, PERIOD_ID), i32(r, PERIOD_BUSINESS_RECNO), i32(r, PERIOD_START_DATE),
                                            i32(r, PERIOD_END_DATE)};
        // The involvements through the practice-database classes, walking key 1.
        unsigned char *record = nullptr, *key = nullptr, *variable = nullptr;
        // The database object points the three buffers at its record, key and variable parts.
        // After each get, the fields are read straight from them.
        PM_DBASE database(&record, &key, &variable);
        FA_BASIC *access = database.access_pointer();
        // Clears the key buffer so the first get starts from a zeroed key.
        std::memset(key, 0, INVOLVEMENT_KEY_BUFFER_SIZE);
        for (int s = access->fa_get(BT_GET_FIRST, 1, 0, 0, 0); s == BT_OK; s = access->fa_get(BT_GET_NEXT, 1, 0, 0, 0)) {
            // The check runs inside whichever test builds the Practice, so a wrong business party
            // type fails that test.
            EXPECT_EQ(record[INVOLVEMENT_BUSINESS_TYPE], PARTY_BUSINESS);
            // The date ended and the account order come from the variable part, the rest from the
            // fixed record.
            involvements_.push_back({get_i32(record + INVOLVEMENT_BUSINESS_ID), record[INVOLVEMENT_INVOLVED_TYPE],
                                     get_i32(record + INVOLVEMENT_INVOLVED_ID), get_i16(record + INVOLVEMENT_TYPE),
                                     get_i32(record + INVOLVEMENT_DATE_STARTED), get_i32(variable + INVOLVEMENT_DATE_ENDED),
                                     get_i32(variable + INVOLVEMENT_ACCOUNT_ORDER)});
        }
    }

    std::string path(const std::string &name) const { return folder_ + "/" + name; }
    // Joins the chart code, the three-character post code and the family letter. For example,
    // chart "ELTD", post code "ABC" and 'P' give ELTDABCP.QXL in the folder.
    std::string post_path(const Client &client, char letter) const {
        return path(client.chart + client.post_code + letter + ".QXL");
    }
    const std::vector<Client> &clients() const { return clients_; }
    const std::map<std::string, qx::catalogue::Chart> &charts() const { return charts_; }
    // The pointer points into periods_ and stays valid as long as this Practice does. Unknown ids
    // give null, which the tests assert against.
    const Period *period(int32_t id) const {
        auto found = periods_.find(id);
        return found == periods_.end() ? nullptr : &found->second;
    }
    // The trading involvements with an account order of a business.
    std::vector<Involvement> traders(int32_t business) const {
        // Keeps the order of key 1, filtering each involvement by business, type 2 and a positive
        // account order.
        std::vector<Involvement> out;
        for (const Involvement &v : involvements_)
            if (v.business == business && v.type == 2 && v.account_order > 0) out.push_back(v);
        return out;
    }
    const std::vector<Involvement> &involvements() const { return involvements_; }

private:
    std::string folder_;
    std::map<std::string, qx::catalogue::Chart> charts_;
    std::vector<Client> clients_;
    std::map<int32_t, Period> periods_;
    std::vector<Involvement> involvements_;
};

// The practice is built once for the whole suite and shared by every TEST_F, so those tests must
// only read it.
class SamplePractice : public ::testing::Test {
protected:
    // A build failure is stored rather than asserted here. SetUp then fails each test with the
    // error text.
    static void SetUpTestSuite() {
        folder_ = std::make_unique<TempFolder>();
        Target target;
        target.data_folder = folder_->path() + "/practice";
        std::string error;
        // report_ is filled by the build and later compared with what the files actually hold.
        built_ = qxabak::sample::build_practice(target, SIZES, &report_, &error);
        error_ = error;
    }
    static void TearDownTestSuite() {
        // Closes every file the record manager holds before the temporary folder is released.
        EXPECT_EQ(qx::rm::close_all(), BT_OK);
        folder_.reset();
    }
    void SetUp() override {
        ASSERT_TRUE(built_) << error_;
        // Each test points the record manager at the file back end and this folder, since other
        // tests in this file change that global environment.
        qx::rm::configure(backend_environment(qx::rm::Backend::File, folder()));
    }
    static std::string folder() { return folder_->path() + "/practice"; }

    static std::unique_ptr<TempFolder> folder_;
    static bool built_;
    static std::string error_;
    static Report report_;
};

std::unique_ptr<TempFolder> SamplePractice::folder_;
bool SamplePractice::built_ = false;
std::string SamplePractice::error_;
Report SamplePractice::report_;

TEST(SampleGenerator, TheSameSeedGivesTheSameRecordsAndAnotherSeedOthers) {
    TempFolder base;
    // The fourth field is overwritten per run from seeds, so only the first three sizes matter
    // here.
    const Sizes sizes{18, 5, 3, 42};
    std::map<std::string, std::vector<std::string>> dumps[3];
    // Runs 0 and 1 share a seed and must match exactly. Run 2 uses another seed and must differ.
    const uint64_t seeds[3] = {42, 42, 43};
    for (int run = 0; run < 3; ++run) {
        Target target;
        target.data_folder = base.path() + "/run" + std::to_string(run);
        Sizes s = sizes;
        s.seed = seeds[run];
        std::string error;
        ASSERT_TRUE(qxabak::sample::build_practice(target, s, nullptr, &error)) << error;
        // Whole SQLite databases, with nothing left beside them.
        EXPECT_TRUE(qx::rm::list_matching(target.data_folder, "*-wal").empty());
        EXPECT_TRUE(qx::rm::list_matching(target.data_folder, "*-journal").empty());
        EXPECT_TRUE(qx::rm::list_matching(target.data_folder, "*.creating-*").empty());
        dumps[run] = practice_dump(target.data_folder);
    }
    // More than 50 record files are expected, and the second run must have the same number.
    ASSERT_GT(dumps[0].size(), 50u);
    ASSERT_EQ(dumps[0].size(), dumps[1].size());
    for (const auto &[name, rows] : dumps[0]) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(dumps[1].count(name));
        // More than one dump line per file, so no file passes as a bare or empty table list.
        EXPECT_GT(rows.size(), 1u);
        EXPECT_TRUE(rows == dumps[1].at(name));
    }
    // Another seed: the same files (their names do not depend on it) with other records.
    int differing = 0;
    for (const auto &[name, rows] : dumps[0])
        if (dumps[2].count(name) && dumps[2].at(name) != rows) ++differing;
    EXPECT_GT(differing, 10);
}

TEST(SampleGenerator, SizesOutOfBoundsAndFoldersWithRecordFilesAreRefused) {
    TempFolder base;
    Target target;
    target.data_folder = base.path() + "/p";
    std::string error;
    // Each bad size, whether zero or negative counts or one past a maximum, must be refused with a
    // "must be from" message.
    for (const Sizes &bad : {Sizes{0, 1, 1, 1}, Sizes{qxabak::sample::MAX_CLIENTS + 1, 1, 1, 1}, Sizes{5, -1, 1, 1},
                             Sizes{5, qxabak::sample::MAX_ENTRIES + 1, 1, 1}, Sizes{5, 1, qxabak::sample::MAX_LINES + 1, 1}}) {
        error.clear();
        EXPECT_FALSE(qxabak::sample::build_practice(target, bad, nullptr, &error));
        EXPECT_NE(error.find("must be from"), std::string::npos) << error;
    }
    // The refused builds left no record file in the folder.
    EXPECT_TRUE(record_file_names(target.data_folder).empty());
    ASSERT_TRUE(qxabak::sample::build_practice(target, Sizes{3, 1, 1, 1}, nullptr, &error)) << error;
    const auto before = practice_dump(target.data_folder);
    error.clear();
    // A folder that already holds a practice is refused, and its dump stays exactly as before.
    EXPECT_FALSE(qxabak::sample::build_practice(target, Sizes{3, 1, 1, 1}, nullptr, &error));
    EXPECT_NE(error.find("holds record files already"), std::string::npos) << error;
    EXPECT_TRUE(practice_dump(target.data_folder) == before);
}

TEST(SampleGenerator, BuildsOnTheSqlBackEnd) {
    TempFolder base;
    Target target;
    target.data_folder = base.path();
    target.sql = true;
    target.sql_database = test_sql_database(base.path());
    std::string error;
    Report report;
    // Here the data folder is the temporary folder itself, and the records go to the SQL database.
    ASSERT_TRUE(qxabak::sample::build_practice(target, Sizes{12, 3, 2, 5}, &report, &error)) << error;
    // After the build the record manager stays configured for the target's back end and database.
    EXPECT_EQ(qx::rm::environment().backend, qx::rm::Backend::Sql);
    EXPECT_EQ(qx::rm::environment().sql_database, target.sql_database);
    EXPECT_EQ(qx::catalogue::list_clients(base.path()).size(), 12u);
    // Nine charts with these sizes, the same number the fixture's report gives for its own sizes.
    EXPECT_EQ(qx::catalogue::list_charts(base.path()).size(), 9u);
    // The report's file count must match the file names the SQL back end lists.
    EXPECT_EQ(int(qx::rm::sql_file_names("*.QXL").size()), report.record_files);
    // No record file beside the database.
    EXPECT_TRUE(record_file_names(base.path()).empty());
    // A database that holds a practice already is left alone.
    error.clear();
    EXPECT_FALSE(qxabak::sample::build_practice(target, Sizes{12, 3, 2, 5}, nullptr, &error));
    EXPECT_NE(error.find("holds record files already"), std::string::npos) << error;
    EXPECT_EQ(qx::catalogue::list_clients(base.path()).size(), 12u);
    // Resets to the default environment so later tests do not inherit the SQL back end.
    qx::rm::configure(qx::rm::Environment{});
}

TEST_F(SamplePractice, ReportMatchesTheSizes) {
    EXPECT_EQ(report_.clients, SIZES.clients);
    // Entries are counted across all clients: 30 × 12 = 360.
    EXPECT_EQ(report_.entries, SIZES.clients * SIZES.entries);
    // Lines are counted across all entries: 360 × 4 = 1440.
    EXPECT_EQ(report_.lines, SIZES.clients * SIZES.entries * SIZES.lines);
    EXPECT_EQ(report_.charts, 9);
    // The report's file count must equal the .QXL files actually found in the folder.
    EXPECT_EQ(int(record_file_names(folder()).size()), report_.record_files);
}

TEST_F(SamplePractice, EveryBusinessTypeAnAcademyAndAnIdentifierToEscape) {
    const Practice practice(folder());
    std::set<int> types;
    bool academy = false, escaped = false;
    for (const Client &client : practice.clients()) {
        types.insert(client.type);
        if (client.academy) {
            academy = true;
            // Only types 8 and 10 may be academies, and every academy sits on the ACAD chart.
            EXPECT_TRUE(client.type == 8 || client.type == 10) << client.type;
            EXPECT_EQ(client.chart, "ACAD");
        }
        // At least one identifier must contain a slash, so the generated data includes an id that
        // needs escaping.
        if (client.id.find('/') != std::string::npos) escaped = true;
        EXPECT_LE(client.id.size(), 10u);
        EXPECT_EQ(client.id, qx::rm::to_upper(client.id));
    }
    // Ten business types in all. Type 6 is not among them.
    EXPECT_EQ(types, (std::set<int>{1, 2, 3, 4, 5, 7, 8, 9, 10, 11}));
    EXPECT_TRUE(academy);
    EXPECT_TRUE(escaped);
    EXPECT_EQ(int(practice.clients().size()), SIZES.clients);
}

TEST_F(SamplePractice, EveryChartHasItsPostFileIndexAndEveryBusinessOneChart) {
    const Practice practice(folder());
    // These five charts must exist, each with version 2 or higher.
    for (const char *code : {"ELTD", "ELTF", "ICHA", "UCHA", "ACAD"}) {
        ASSERT_TRUE(practice.charts().count(code)) << code;
        EXPECT_GE(practice.charts().at(code).version, 2) << code;
    }
    int standard = 0;
    for (const auto &[code, chart] : practice.charts()) {
        SCOPED_TRACE(code);
        EXPECT_TRUE(opens(practice.path("QCHP" + code + ".QXL")));
        EXPECT_NE(chart.client_types, 0u);
        // Charts below version 2 are counted; at least two must be present.
        if (chart.version < 2) ++standard;
        if (!chart.base_code.empty()) {
            // A chart built on another names an enhanced chart that is not itself.
            EXPECT_NE(chart.base_code, code);
            ASSERT_TRUE(practice.charts().count(chart.base_code));
            EXPECT_GE(practice.charts().at(chart.base_code).version, 2);
        }
    }
    EXPECT_GE(standard, 2);
    std::set<std::string> codes, used;
    for (const Client &client : practice.clients()) {
        SCOPED_TRACE(client.id);
        EXPECT_EQ(client.links, 1);
        EXPECT_EQ(client.post_code.size(), 3u);
        // Post codes must be unique across clients. A repeat would make two clients share post
        // files.
        EXPECT_TRUE(codes.insert(client.post_code).second);
        used.insert(client.chart);
        // The chart serves the business's kind.
        const uint32_t mask = practice.charts().at(client.chart).client_types;
        // Maps the business to a single bit. Academies take 0x800 first, and types not named (9
        // and 11) fall to 0x200. For example, type 7 needs 0x80 or 0x400 in the chart's mask.
        const uint32_t kind = client.academy ? 0x800
                              : client.type == 1 ? 0x8 : client.type == 5 ? 0x2 : client.type == 2 ? 0x10
                              : client.type == 3 ? 0x20 : client.type == 4 ? 0x40 : client.type == 7 ? 0x80
                              : client.type == 8 || client.type == 10 ? 0x100 : 0x200;
        EXPECT_NE(mask & (kind | 0x400), 0u) << client.chart;
    }
    // Every chart in the catalogue is linked by some client.
    EXPECT_EQ(used.size(), practice.charts().size());
}

TEST_F(SamplePractice, PostFamiliesFollowTheBusinessType) {
    const Practice practice(folder());
    for (const Client &client : practice.clients()) {
        SCOPED_TRACE(client.id);
        const bool group = is_group(client.type), partners = is_partnership(client.type);
        // For example, a type 2 client must open P, M, B, Q and N but not G. A type 5 client opens
        // only G.
        EXPECT_EQ(opens(practice.post_path(client, 'G')), group);
        EXPECT_EQ(opens(practice.post_path(client, 'P')), !group);
        EXPECT_EQ(opens(practice.post_path(client, 'M')), !group);
        EXPECT_EQ(opens(practice.post_path(client, 'B')), !group);
        EXPECT_EQ(opens(practice.post_path(client, 'Q')), partners);
        EXPECT_EQ(opens(practice.post_path(client, 'N')), partners);
    }
}

TEST_F(SamplePractice, AccountPeriodsFollowEachOtherAndAreLinkedToTheChart) {
    const Practice practice(folder());
    std::set<std::tuple<int32_t, int32_t, std::string>> links;
    // Period links are kept as (period id, business record, chart code). Reading 5 bytes and
    // cutting at NUL lets a four-letter code compare equal.
    for (const std::string &r : read_all(practice.path("QDAT3002.QXL")))
        links.insert({i32(r, PERIOD_LINK_PERIOD_ID), i32(r, PERIOD_LINK_BUSINESS_RECNO), text(r, PERIOD_LINK_CHART, 5)});
    for (const Client &client : practice.clients()) {
        SCOPED_TRACE(client.id);
        std::vector<std::string> periods;
        // The period file is reread for each client. The order check below assumes key 0 returns a
        // business's periods in start order.
        for (const std::string &r : read_all(practice.path("QDAT1202.QXL")))
            if (i32(r, PERIOD_BUSINESS_RECNO) == client.recno) periods.push_back(r);
        ASSERT_GE(periods.size(), 2u);
        for (size_t i = 0; i < periods.size(); ++i) {
            const int32_t start = i32(periods[i], PERIOD_START_DATE), end = i32(periods[i], PERIOD_END_DATE);
            // Each period must run more than 300 date units from start to end.
            EXPECT_GT(end, start + 300);
            if (i > 0) {
                // Periods must be back to back: each starts exactly one unit after the previous
                // one ends.
                EXPECT_EQ(start, i32(periods[i - 1], PERIOD_END_DATE) + 1);
            }
            EXPECT_TRUE(links.count({i32(periods[i], PERIOD_ID), client.recno, client.chart}));
        }
    }
    // The record numbers came from the period counter: the next one follows them all.
    EXPECT_EQ(Alloc_Recno_mast010(PERIOD_COUNTER, nullptr), report_.periods + 1);
}

TEST_F(SamplePractice, TradersHaveUniqueAccountOrdersAndTheRolesOfTheirBusiness) {
    const Practice practice(folder());
    bool corporate = false, organisation = false, resigned = false, secretary = false;
    for (const Client &client : practice.clients()) {
        SCOPED_TRACE(client.id);
        const auto traders = practice.traders(client.recno);
        ASSERT_FALSE(traders.empty());
        std::set<int32_t> orders;
        for (const Involvement &t : traders) {
            // Account orders within one business must be distinct.
            EXPECT_TRUE(orders.insert(t.account_order).second) << t.account_order;
            EXPECT_TRUE(t.party_type == PARTY_PERSON || t.party_type == PARTY_BUSINESS || t.party_type == PARTY_ORGANISATION);
            if (t.party_type == PARTY_BUSINESS) {
                corporate = true;
                // A business trading through another business never names itself.
                EXPECT_NE(t.party, client.recno);
            }
            if (t.party_type == PARTY_ORGANISATION) organisation = true;
            if (t.ended) resigned = true;
        }
        // The extract's account-order check tells traders apart by their id and whether they are
        // a business party only: none of its clashes.
        if (!is_partnership(client.type)) {
            for (size_t i = 0; i < traders.size(); ++i)
                for (size_t j = i + 1; j < traders.size(); ++j) {
                    // Two traders count as the same when they share an id and are both business
                    // parties or both not. A person and a business with equal ids are therefore
                    // different.
                    const bool same = traders[i].party == traders[j].party &&
                                      (traders[i].party_type == PARTY_BUSINESS) == (traders[j].party_type == PARTY_BUSINESS);
                    // Because orders are already unique, this holds only when no pair is the same.
                    // The next check states that directly.
                    EXPECT_EQ(same, traders[i].account_order == traders[j].account_order) << i << " " << j;
                    EXPECT_FALSE(same);
                }
        }
        // A type 3 business has exactly one trader, a person with account order 1.
        if (client.type == 3) {
            ASSERT_EQ(traders.size(), 1u);
            EXPECT_EQ(traders[0].party_type, PARTY_PERSON);
            EXPECT_EQ(traders[0].account_order, 1);
        }
        for (const Involvement &v : practice.involvements())
            if (v.business == client.recno && v.type != 2) secretary = true;
    }
    EXPECT_TRUE(corporate);
    EXPECT_TRUE(organisation);
    EXPECT_TRUE(resigned);
    EXPECT_TRUE(secretary);
}

TEST_F(SamplePractice, EntriesAndLinesNameTheBusinessesPeriodsAndTraders) {
    const Practice practice(folder());
    int person_slots = 0, party_slots = 0, second_slots = 0;
    for (const Client &client : practice.clients()) {
        SCOPED_TRACE(client.id);
        const bool group = is_group(client.type), enhanced = client.chart_version >= 2;
        // Group post files keep their items at a different offset from the other families.
        const size_t offset = group ? GROUP_POST_ITEMS : POST_ITEMS;
        const auto records = read_all(practice.post_path(client, group ? 'G' : 'P'));
        // One control record plus, for each entry, the entry and its lines: 1 + 12 × (1 + 4) = 61.
        ASSERT_EQ(records.size(), size_t(1 + SIZES.entries * (1 + SIZES.lines)));
        EXPECT_EQ(i32(records[0], POST_RECORD_TYPE), POST_TYPE_CONTROL);
        // The control record's size is exactly the item offset plus four bytes.
        EXPECT_EQ(records[0].size(), offset + 4);
        std::map<int32_t, const Period *> entry_period;
        const auto traders = practice.traders(client.recno);
        for (const std::string &r : records) {
            const int32_t type = i32(r, POST_RECORD_TYPE);
            if (type == POST_TYPE_ENTRY) {
                const Items items = long_items(r, offset);
                ASSERT_TRUE(items.complete);
                ASSERT_TRUE(items.values.count(ENTRY_TAG_PERIOD));
                const Period *period = practice.period(items.values.at(ENTRY_TAG_PERIOD));
                ASSERT_NE(period, nullptr);
                EXPECT_EQ(period->business, client.recno);
                // An absent or non-positive other period means the entry has none. Otherwise it
                // must also belong to this business.
                const int32_t other = items.values.count(ENTRY_TAG_OTHER_PERIOD) ? items.values.at(ENTRY_TAG_OTHER_PERIOD) : 0;
                if (other > 0) {
                    ASSERT_NE(practice.period(other), nullptr);
                    EXPECT_EQ(practice.period(other)->business, client.recno);
                }
                // Entries are remembered by their second key, which is the number their lines
                // refer to.
                entry_period[i32(r, POST_KEY2)] = period;
            } else if (type >= POST_SHORT_TAG_TYPES) {
                // A line's record type carries its entry number above a base. The entry must
                // already have been read, so key 0 must place each entry before its lines.
                const int32_t entry = type - POST_LINE_TYPE_BASE;
                ASSERT_TRUE(entry_period.count(entry)) << "line of an unknown entry " << entry;
                const Items items = short_items(r, offset);
                ASSERT_TRUE(items.complete);
                const int32_t date = items.values.at(LINE_TAG_DATE);
                // The line's date must fall inside its entry's period, both ends included.
                EXPECT_GE(date, entry_period[entry]->start);
                EXPECT_LE(date, entry_period[entry]->end);
                const uint32_t flags = uint32_t(items.values.at(LINE_TAG_FLAGS));
                const uint16_t tags[] = {LINE_TAG_TRADER1, LINE_TAG_TRADER2, LINE_TAG_TRADER3};
                const uint32_t masks[] = {LINE_FLAG_TRADER1, LINE_FLAG_TRADER2, LINE_FLAG_TRADER3};
                for (int slot = 0; slot < 3; ++slot) {
                    // An empty slot must leave its party flag clear.
                    if (!items.values.count(tags[slot])) {
                        EXPECT_EQ(flags & masks[slot], 0u);
                        continue;
                    }
                    // Traders only on enhanced charts; the group post file has one slot.
                    EXPECT_TRUE(enhanced);
                    if (group) {
                        EXPECT_EQ(slot, 0);
                    }
                    if (slot > 0) ++second_slots;
                    // The slot's flag set means a business or organisation party. Clear means a
                    // person.
                    const bool party = (flags & masks[slot]) != 0;
                    party ? ++party_slots : ++person_slots;
                    const int32_t id = items.values.at(tags[slot]);
                    // The named trader must be of that kind and involved on the line's date:
                    // started by then, and either not ended or ended on or after it.
                    const bool known = std::any_of(traders.begin(), traders.end(), [&](const Involvement &t) {
                        return t.party == id && (t.party_type != PARTY_PERSON) == party && t.started <= date &&
                               (t.ended == 0 || t.ended >= date);
                    });
                    EXPECT_TRUE(known) << "slot " << slot << " names " << id << " on " << date;
                }
            } else {
                EXPECT_EQ(type, POST_TYPE_CONTROL);
            }
        }
        EXPECT_EQ(int(entry_period.size()), SIZES.entries);
    }
    // Each kind of slot, a person, a party and a second or third slot, must occur somewhere in the
    // practice.
    EXPECT_GT(person_slots, 0);
    EXPECT_GT(party_slots, 0);
    EXPECT_GT(second_slots, 0);
}

TEST_F(SamplePractice, AdjustmentsAndPartnerSharesNameTheBusinessesPeriods) {
    const Practice practice(folder());
    int adjustments = 0;
    for (const Client &client : practice.clients()) {
        if (is_group(client.type)) continue;
        SCOPED_TRACE(client.id);
        // Adjustment period records must come before the lines that refer to them in key order.
        std::map<int32_t, int32_t> period_dates;   // adjustment period index -> date
        for (const std::string &r : read_all(practice.post_path(client, 'M'))) {
            const int32_t type = i32(r, ADJUST_RECORD_TYPE);
            // Entries and period records use long items, while adjustment lines use short items.
            if (type < POST_SHORT_TAG_TYPES) {
                const Items items = long_items(r, ADJUST_ITEMS);
                ASSERT_TRUE(items.complete);
                if (type == ADJUST_TYPE_ENTRY) {
                    const Period *period = practice.period(items.values.at(ADJUST_TAG_PERIOD));
                    ASSERT_NE(period, nullptr);
                    EXPECT_EQ(period->business, client.recno);
                } else {
                    ASSERT_EQ(type, ADJUST_TYPE_PERIOD);
                    // Period indexes run from 1 to 20.
                    const int32_t index = items.values.at(ADJUST_TAG_PERIOD_INDEX);
                    EXPECT_GE(index, 1);
                    EXPECT_LE(index, 20);
                    period_dates[index] = items.values.at(ADJUST_TAG_PERIOD_DATE);
                }
            } else {
                const Items items = short_items(r, ADJUST_ITEMS);
                ASSERT_TRUE(items.complete);
                // Each adjustment line's second key must name a period index already seen in this
                // file.
                EXPECT_TRUE(period_dates.count(i32(r, ADJUST_KEY2)));
                // Adjustment lines never fill the third trader slot.
                EXPECT_FALSE(items.values.count(LINE_TAG_TRADER3));
                ++adjustments;
            }
        }
        if (is_partnership(client.type)) {
            const auto shares = read_all(practice.post_path(client, 'Q'));
            EXPECT_FALSE(shares.empty());
            for (const std::string &r : shares) {
                const Items items = long_items(r, SHARES_ITEMS);
                ASSERT_TRUE(items.complete);
                // Every share record in the Q file is of the period-shares type and names a period
                // of this business.
                EXPECT_EQ(i32(r, SHARES_KEY1), SHARES_TYPE_PERIOD_SHARES);
                const Period *period = practice.period(items.values.at(SHARES_TAG_PERIOD));
                ASSERT_NE(period, nullptr);
                EXPECT_EQ(period->business, client.recno);
            }
            for (const std::string &r : read_all(practice.post_path(client, 'N'))) {
                EXPECT_TRUE(long_items(r, ADJUST_SHARES_ITEMS).complete);
                // The ranges the extract reader knows.
                const int32_t first = i32(r, ADJUST_SHARES_KEY1);
                // The first key must fall in 0–9999, 10000–14999 or 20000–24999.
                EXPECT_TRUE((first >= 0 && first <= 9999) || (first >= 10000 && first <= 14999) ||
                            (first >= 20000 && first <= 24999));
            }
        }
        for (const std::string &r : read_all(practice.post_path(client, 'B'))) {
            // Tax post records stay within the maximum record size, and their short items must end
            // exactly at the record's end.
            EXPECT_LE(r.size(), size_t(POST_TAX_MAX_RECORD));
            EXPECT_TRUE(short_items(r, POST_TAX_ITEMS).complete);
        }
    }
    // Every adjustment line counted here matches the report, and there is at least one.
    EXPECT_EQ(adjustments, report_.adjustments);
    EXPECT_GT(adjustments, 0);
}

TEST_F(SamplePractice, PartnersHaveDatedSharesBackedByTheirInvolvements) {
    const Practice practice(folder());
    const auto records = read_all(practice.path("QDAT3001.QXL"));
    ASSERT_FALSE(records.empty());
    bool dated = false, joint = false, kinds[4] = {};
    std::map<std::pair<int32_t, int32_t>, double> totals;   // (business, date) -> sum of shares
    for (const std::string &r : records) {
        const int32_t kind = i32(r, SHARE_KIND), business = i32(r, SHARE_BUSINESS_RECNO);
        const int32_t partner = i32(r, SHARE_PARTNER_ID), date = i32(r, SHARE_DATE);
        // Kinds 1 to 3 map to a person, a business or an organisation partner. kinds[0] stays
        // unused.
        ASSERT_GE(kind, 1);
        ASSERT_LE(kind, 3);
        kinds[kind] = true;
        ShareItems items{};
        FIELD_TABLE table[10];
        share_field_table(items, table);
        // Decodes the record's long items into items through the field table bound by
        // share_field_table. A result of 0 is required before the fields are compared.
        ASSERT_EQ(Set_Fac_Table_gfac010(FTAB_LONG_TAGS, table, r.data() + SHARE_ITEMS, int(r.size()) - SHARE_ITEMS), 0);
        EXPECT_EQ(get_i32(items.business_recno), business);
        EXPECT_EQ(get_i32(items.partner_id), partner);
        EXPECT_EQ(get_i32(items.date), date);
        // Shares are summed per business and date. For example, 60 + 40 at one date gives 100.
        totals[{business, date}] += get_double_le(items.share);
        const auto client = std::find_if(practice.clients().begin(), practice.clients().end(),
                                         [&](const Client &c) { return c.recno == business; });
        ASSERT_NE(client, practice.clients().end());
        EXPECT_TRUE(is_partnership(client->type));
        const uint8_t party_type = kind == 1 ? PARTY_PERSON : kind == 2 ? PARTY_BUSINESS : PARTY_ORGANISATION;
        const auto traders = practice.traders(business);
        EXPECT_TRUE(std::any_of(traders.begin(), traders.end(), [&](const Involvement &t) {
            return t.party == partner && t.party_type == party_type && t.started <= date && (t.ended == 0 || t.ended >= date);
        })) << "share of " << partner << " in " << business << " from " << date;
        // A joint partner must be a person with a type 2 involvement and account order 0, which
        // keeps them out of traders(), started by the share date.
        if (const int32_t spouse = get_i32(items.joint_partner)) {
            joint = true;
            EXPECT_TRUE(std::any_of(practice.involvements().begin(), practice.involvements().end(), [&](const Involvement &v) {
                return v.business == business && v.party == spouse && v.party_type == PARTY_PERSON && v.type == 2 &&
                       v.account_order == 0 && v.started <= date;
            }));
        }
    }
    // Every dated set of shares of a business must total 100 within rounding.
    for (const auto &[key, total] : totals) EXPECT_NEAR(total, 100.0, 1e-9);
    // Every partner has a share; some have more than one date.
    for (const Client &client : practice.clients()) {
        if (!is_partnership(client.type)) continue;
        // Each trader of a partnership needs at least one share record, and at least one trader
        // somewhere needs more than one date.
        for (const Involvement &t : practice.traders(client.recno)) {
            int dates = 0;
            for (const std::string &r : records)
                if (i32(r, SHARE_BUSINESS_RECNO) == client.recno && i32(r, SHARE_PARTNER_ID) == t.party) ++dates;
            EXPECT_GE(dates, 1) << client.id;
            if (dates > 1) dated = true;
        }
    }
    EXPECT_TRUE(dated);
    EXPECT_TRUE(joint);
    // Person and organisation kinds must both occur. A business partner kind is not required.
    EXPECT_TRUE(kinds[1] && kinds[3]);
    // A partner who died: the person's date ceased ends the involvement.
    bool deceased = false;
    for (const std::string &person : read_all(practice.path("QDAT1101.QXL"))) {
        // A nonzero deceased byte marks a person who died. Their date ceased must end one of their
        // person involvements.
        if (!person[PERSON_DECEASED]) continue;
        deceased = true;
        const int32_t number = i32(person, PERSON_NUMBER), ceased = i32(person, PERSON_DATE_CEASED);
        EXPECT_GT(ceased, 0);
        EXPECT_TRUE(std::any_of(practice.involvements().begin(), practice.involvements().end(),
                                [&](const Involvement &v) { return v.party == number && v.party_type == PARTY_PERSON && v.ended == ceased; }));
    }
    EXPECT_TRUE(deceased);
}

TEST_F(SamplePractice, EveryFileReadsThroughTheRecordManagerAndSqliteAlike) {
    const auto names = record_file_names(folder());
    ASSERT_EQ(int(names.size()), report_.record_files);
    for (const std::string &name : names) {
        SCOPED_TRACE(name);
        const std::string path = folder() + "/" + name;
        // A count of zero or more shows the file opens as SQLite with a records table. The record
        // manager must then walk exactly that many records.
        const int64_t count = sqlite_count(path);
        EXPECT_GE(count, 0);
        EXPECT_EQ(int64_t(read_all(path).size()), count);
    }
}

}  // namespace
