// Record manager behaviour, run against both back ends.
#include "backend_fixture.h"
#include "record_file.h"
#include "recording_ui.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <tuple>

using qx::rm::Backend;

namespace {

// Fixture for every parameterized test here: each test gets a newly created QDAT9001.QXL, opened
// in `file`, so a test starts on an empty file with a valid position block. TearDown undoes this
// in reverse order.
class RecordManagerTest : public BackendTest {
protected:
    // The ASSERTs stop the test before its body runs if the file cannot be created or opened, so
    // no test body runs against a missing file.
    void SetUp() override {
        BackendTest::SetUp();
        path = data.file("QDAT9001.QXL");
        ASSERT_EQ(RecordFile::create(path, sample_spec()), BT_OK);
        ASSERT_EQ(file.open(path), BT_OK);
    }
    // The close status is ignored because several tests close `file` themselves
    // (StatusesOfMissingFilesKeysAndPositions, OwnerNameIsRequiredOnceSet,
    // OtherToolsReadTheRecords). Close_File_mast010(0) runs before the base teardown.
    void TearDown() override {
        file.close();
        Close_File_mast010(0);
        BackendTest::TearDown();
    }

    // Inserts records for every (a, b) pair, in a shuffled order.
    std::vector<SampleRecord> fill_grid(const std::vector<int32_t> &as, const std::vector<int16_t> &bs) {
        // Each record gets a running number n, which gives its name "N<n>", its group n % 3 and a
        // payload of n % 50 copies of one letter. For example, n = 27 gives name "N27", group 0
        // and 27 copies of 'b'.
        std::vector<SampleRecord> records;
        int n = 0;
        for (int32_t a : as)
            for (int16_t b : bs)
                records.push_back({a, b, std::string("N").append(std::to_string(n)), n % 3, std::string(size_t(n % 50), char('a' + n % 26))}),
                    ++n;
        std::vector<SampleRecord> shuffled = records;
        // The fixed seed 7 makes the insertion order the same on every run, so a failure can be
        // repeated, while the order still differs from key order.
        std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
        for (const SampleRecord &r : shuffled) EXPECT_EQ(file.insert(r.bytes()), BT_OK);
        // Sorting by (a, b, name) gives the order the tests expect a key-0 walk to return, which
        // is what every caller compares against.
        std::sort(records.begin(), records.end(), [](const SampleRecord &x, const SampleRecord &y) {
            return std::tie(x.a, x.b, x.name) < std::tie(y.a, y.b, y.name);
        });
        return records;
    }

    std::string path;
    RecordFile file;
};

TEST_P(RecordManagerTest, RecordsComeBackByteIdentical) {
    std::string payload;
    // At 3000 iterations i * 7 runs past 256 several times, and because 7 is odd each run of 256
    // hits every residue, so the payload also carries bytes above 127.
    for (int i = 0; i < 3000; ++i) payload += char(i * 7);   // every byte value, NULs included
    const SampleRecord r{-7, 3, "ABC", 1, payload};
    ASSERT_EQ(file.insert(r.bytes()), BT_OK);
    ASSERT_EQ(file.get(BT_GET_EQUAL, 0, r.key0()), BT_OK);
    EXPECT_EQ(file.record, r.bytes());
    // Only the first 14 bytes are compared because key() can be longer than the key-0 value that
    // key0() builds.
    EXPECT_EQ(file.key().substr(0, 14), r.key0());
}

TEST_P(RecordManagerTest, StatusesOfMissingFilesKeysAndPositions) {
    RecordFile other;
    EXPECT_EQ(other.get(BT_GET_FIRST, 0), BT_FILE_NOT_OPEN);
    EXPECT_EQ(other.open(data.file("QDAT9999.QXL")), BT_FILE_NOT_FOUND);
    // The path is the one SetUp already created, so create must refuse to overwrite it.
    EXPECT_EQ(RecordFile::create(path, sample_spec()), BT_FILE_ALREADY_EXISTS);

    // On an empty file get first fails, which leaves no current record, and get next then reports
    // a positioning error rather than end of file.
    EXPECT_EQ(file.get(BT_GET_FIRST, 0), BT_END_OF_FILE);
    EXPECT_EQ(file.get(BT_GET_NEXT, 0), BT_INVALID_POSITIONING);
    const SampleRecord r{1, 1, "X", 0, ""};
    ASSERT_EQ(file.insert(r.bytes()), BT_OK);
    EXPECT_EQ(file.insert(r.bytes()), BT_DUPLICATE_KEY);
    EXPECT_EQ(file.get(BT_GET_EQUAL, 0, SampleRecord{1, 2, "X"}.key0()), BT_KEY_NOT_FOUND);
    // Key numbers are checked against the specification, which defines keys 0, 1 and 2 (the ones
    // the other tests use). Key number 7 is out of range.
    EXPECT_EQ(file.get(BT_GET_EQUAL, 7, r.key0()), BT_INVALID_KEY_NUMBER);
    EXPECT_EQ(file.get(99, 0), BT_INVALID_OPERATION);
    // Ten bytes is shorter than the fixed part of the sample record, so the insert is refused.
    EXPECT_EQ(file.insert(std::string(10, 'x')), BT_DATA_BUFFER_TOO_SHORT);
    // With a 5-byte buffer the get still finds the record and fills the buffer with the first 5
    // bytes, as the next line checks, but reports the buffer as too short.
    EXPECT_EQ(file.get(BT_GET_EQUAL, 0, r.key0(), 5), BT_DATA_BUFFER_TOO_SHORT);
    EXPECT_EQ(file.record, r.bytes().substr(0, 5));
    EXPECT_EQ(file.close(), BT_OK);
    EXPECT_EQ(file.get(BT_GET_FIRST, 0), BT_FILE_NOT_OPEN);
}

TEST_P(RecordManagerTest, WalksForwardAndBackwardOverSignedCompositeKeys) {
    // This builds 7 × 5 = 35 records whose a and b span negative, zero and positive values up to
    // near the int32 limits. A bytewise comparison of two's-complement values would put negatives
    // after positives, so the walks prove signed ordering.
    const auto expected = fill_grid({-2000000000, -5, -1, 0, 3, 70000, 2000000000}, {-300, -1, 0, 1, 300});
    std::vector<std::string> forward, backward;
    for (int s = file.get(BT_GET_FIRST, 0); s == BT_OK; s = file.get(BT_GET_NEXT, 0)) forward.push_back(file.record);
    // After a walk ends at end of file, another get next again reports end of file rather than a
    // positioning error.
    EXPECT_EQ(file.get(BT_GET_NEXT, 0), BT_END_OF_FILE);
    for (int s = file.get(BT_GET_LAST, 0); s == BT_OK; s = file.get(BT_GET_PREVIOUS, 0)) backward.push_back(file.record);
    ASSERT_EQ(forward.size(), expected.size());
    ASSERT_EQ(backward.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(forward[i], expected[i].bytes()) << i;
        // The backward walk is stored from last to first, so index size-1-i is compared with the
        // i-th expected record.
        EXPECT_EQ(backward[expected.size() - 1 - i], expected[i].bytes()) << i;
    }
}

TEST_P(RecordManagerTest, WalkByGetGreaterFromTheKeyJustRead) {
    const auto expected = fill_grid({-3, -1, 2}, {-1, 1});
    std::vector<std::string> walked;
    // The smallest a and b with an all-zero name sort before every record, so the first get
    // greater returns the first record.
    std::string key = SampleRecord{INT32_MIN, INT16_MIN, ""}.key0();
    while (file.get(BT_GET_GREATER, 0, key) == BT_OK) {
        walked.push_back(file.record);
        // Each step seeks strictly past the key just read. This walk uses no next operation, and
        // it only works if key() returns the found record's key.
        key = file.key().substr(0, 14);
    }
    ASSERT_EQ(walked.size(), expected.size());
    for (size_t i = 0; i < walked.size(); ++i) EXPECT_EQ(walked[i], expected[i].bytes());
}

// A seek ahead of (or at, or behind) the record a walk just read finds what a seek on a position
// that never walked finds, whichever key and operation.
TEST_P(RecordManagerTest, SeeksFromAWalkFindWhatAFreshPositionFinds) {
    // The probes are the two extremes plus three keys per record (the record's own key, the key
    // just below it and the key just above it), 2 + 3 × 6 = 20 in all. With 6 walk lengths and 3
    // operations that makes 360 seeks.
    const auto records = fill_grid({-10, 0, 10}, {-5, 5});
    std::vector<std::string> probes = {SampleRecord{INT32_MIN, INT16_MIN, ""}.key0(), SampleRecord{INT32_MAX, 0, ""}.key0()};
    for (const SampleRecord &r : records) {
        probes.push_back(r.key0());
        probes.push_back(SampleRecord{r.a, r.b, ""}.key0());        // just before the record
        // b is only ±5 here, so adding 1 cannot overflow int16_t.
        probes.push_back(SampleRecord{r.a, int16_t(r.b + 1), ""}.key0());   // in the gap after it
    }
    RecordFile fresh;   // opened again for every seek: its seeks never follow a walk
    ASSERT_EQ(fresh.open(path), BT_OK);
    for (size_t read = 0; read < records.size(); ++read) {
        for (const std::string &probe : probes) {
            for (const int operation : {BT_GET_GREATER_OR_EQUAL, BT_GET_GREATER, BT_GET_EQUAL}) {
                SCOPED_TRACE("after record " + std::to_string(read) + ", operation " + std::to_string(operation));
                // Each case first walks `read` records from the start, so `file` seeks from a
                // position that a walk set.
                int walked = file.get(BT_GET_FIRST, 0);
                for (size_t i = 0; i < read && walked == BT_OK; ++i) walked = file.get(BT_GET_NEXT, 0);
                ASSERT_EQ(walked, BT_OK);
                const int status = file.get(operation, 0, probe);
                // Closing and reopening `fresh` before every seek means its result never depends
                // on an earlier position.
                ASSERT_EQ(fresh.close(), BT_OK);
                ASSERT_EQ(fresh.open(path), BT_OK);
                // Both positions must agree on the status too, including key not found and end of
                // file, not only on the record found.
                ASSERT_EQ(status, fresh.get(operation, 0, probe));
                if (status != BT_OK) continue;
                EXPECT_EQ(file.record, fresh.record);
                // The walk goes on from the record found as the fresh position does.
                const int next = file.get(BT_GET_NEXT, 0);
                ASSERT_EQ(next, fresh.get(BT_GET_NEXT, 0));
                if (next == BT_OK) {
                    EXPECT_EQ(file.record, fresh.record);
                }
            }
        }
    }
}

// One row of the table in GetsFromKeysBetweenRecords: the operation, the sought (a, b), the status
// expected and, on success, the record expected.
struct SeekCase {
    const char *what;
    int operation;
    int32_t a;
    int16_t b;
    int status;
    int32_t found_a;   // a and b of the record expected
    int16_t found_b;
};

// Worked case "less from a gap": the key (0, 0, "") lies between (0,-5) and (0,5), so get less
// returns (0,-5). The +100 and +200 rows check that an operation with a lock bias added seeks like
// the bare operation.
TEST_P(RecordManagerTest, GetsFromKeysBetweenRecords) {
    fill_grid({-10, 0, 10}, {-5, 5});
    // Records (a, b): (-10,-5) (-10,5) (0,-5) (0,5) (10,-5) (10,5), names N0..N5 in that order.
    const SeekCase cases[] = {
        {"greater from a gap", BT_GET_GREATER, -10, 0, BT_OK, -10, 5},
        {"greater or equal from a gap", BT_GET_GREATER_OR_EQUAL, -1, 0, BT_OK, 0, -5},
        {"less from a gap", BT_GET_LESS, 0, 0, BT_OK, 0, -5},
        {"less or equal from a gap", BT_GET_LESS_OR_EQUAL, -10, 0, BT_OK, -10, -5},
        {"greater past the last", BT_GET_GREATER, 10, 6, BT_END_OF_FILE, 0, 0},
        {"less before the first", BT_GET_LESS, -10, -6, BT_END_OF_FILE, 0, 0},
        {"equal in a gap", BT_GET_EQUAL, 0, 0, BT_KEY_NOT_FOUND, 0, 0},
        {"wait-lock bias on get greater", BT_GET_GREATER + 100, -10, 0, BT_OK, -10, 5},
        {"no-wait bias on get greater or equal", BT_GET_GREATER_OR_EQUAL + 200, -1, 0, BT_OK, 0, -5},
    };
    for (const SeekCase &c : cases) {
        SCOPED_TRACE(c.what);
        // Name bytes of the sought key are zero, so a key (a, b) sorts before every (a, b, name).
        const int status = file.get(c.operation, 0, SampleRecord{c.a, c.b, ""}.key0());
        ASSERT_EQ(status, c.status);
        // On a failed seek no record is read, so parsing file.record would test nothing.
        if (status != BT_OK) continue;
        const SampleRecord found = SampleRecord::parse(file.record);
        EXPECT_EQ(found.a, c.found_a);
        EXPECT_EQ(found.b, c.found_b);
    }
}

TEST_P(RecordManagerTest, DuplicatesKeepInsertionOrderBothWays) {
    // Group is key 1 (duplicates allowed); insert groups out of order.
    const std::vector<std::pair<int32_t, std::string>> inserts = {
        {2, "B1"}, {1, "A1"}, {2, "B2"}, {-1, "Z1"}, {1, "A2"}, {2, "B3"}, {1, "A3"}};
    // Because a increments, every record has a distinct key-0 value, while key 1 (group) repeats
    // within each group.
    int a = 0;
    for (const auto &[group, name] : inserts) ASSERT_EQ(file.insert(SampleRecord{a++, 0, name, group}.bytes()), BT_OK);
    std::vector<std::string> names;
    // The walk runs on key 1, so records come out by group, with group -1 first. Within a group
    // they come out in insertion order, not by name or a.
    for (int s = file.get(BT_GET_FIRST, 1); s == BT_OK; s = file.get(BT_GET_NEXT, 1))
        names.push_back(SampleRecord::parse(file.record).name);
    EXPECT_EQ(names, (std::vector<std::string>{"Z1", "A1", "A2", "A3", "B1", "B2", "B3"}));
    names.clear();
    for (int s = file.get(BT_GET_LAST, 1); s == BT_OK; s = file.get(BT_GET_PREVIOUS, 1))
        names.push_back(SampleRecord::parse(file.record).name);
    EXPECT_EQ(names, (std::vector<std::string>{"B3", "B2", "B1", "A3", "A2", "A1", "Z1"}));
    // Get equal gives the first duplicate; get greater skips every duplicate of the key.
    std::string group1(4, '\0');
    group1[0] = 1;
    ASSERT_EQ(file.get(BT_GET_EQUAL, 1, group1), BT_OK);
    EXPECT_EQ(SampleRecord::parse(file.record).name, "A1");
    // Get greater moves past all three group-1 duplicates, straight to the first record of group
    // 2.
    ASSERT_EQ(file.get(BT_GET_GREATER, 1, group1), BT_OK);
    EXPECT_EQ(SampleRecord::parse(file.record).name, "B1");
    // Get less or equal on a duplicated key returns the last duplicate (A3), unlike get equal,
    // which returns the first.
    ASSERT_EQ(file.get(BT_GET_LESS_OR_EQUAL, 1, group1), BT_OK);
    EXPECT_EQ(SampleRecord::parse(file.record).name, "A3");
}

TEST_P(RecordManagerTest, DeleteDuringAWalkGoesOnFromTheDeletedRecord) {
    // This builds six records with a = 1..6, one per a, since bs holds only 0.
    const auto expected = fill_grid({1, 2, 3, 4, 5, 6}, {0});
    std::vector<std::string> seen;
    int n = 0;
    // Trace: records with a = 1, 3 and 5 (n = 0, 2, 4) are removed mid-walk, and each following
    // get next still returns the next record, so all six are seen.
    for (int s = file.get(BT_GET_FIRST, 0); s == BT_OK; s = file.get(BT_GET_NEXT, 0), ++n) {
        seen.push_back(file.record);
        if (n % 2 == 0) {
            ASSERT_EQ(file.remove(), BT_OK);
        }
    }
    ASSERT_EQ(seen.size(), expected.size());
    // After the loop ends at end of file, the current record is still a = 6, which was read but
    // not removed, so it can be removed here.
    EXPECT_EQ(file.remove(), BT_OK) << "the last record read is still current";
    EXPECT_EQ(file.remove(), BT_INVALID_POSITIONING) << "a deleted record cannot be deleted again";
    std::vector<int32_t> left;
    for (int s = file.get(BT_GET_FIRST, 0); s == BT_OK; s = file.get(BT_GET_NEXT, 0))
        left.push_back(SampleRecord::parse(file.record).a);
    EXPECT_EQ(left, (std::vector<int32_t>{2, 4}));
}

TEST_P(RecordManagerTest, UpdateThatMovesTheKeyThenGetNextGoesOnFromTheOldPlace) {
    // This grid gives names by order, so a = 10, 20, 30, 40 carry N0, N1, N2, N3.
    fill_grid({10, 20, 30, 40}, {0});
    std::string key = SampleRecord{20, 0, "N1"}.key0();
    ASSERT_EQ(file.get(BT_GET_EQUAL, 0, key), BT_OK);
    SampleRecord moved = SampleRecord::parse(file.record);
    moved.a = 35;
    moved.payload = "moved";
    // Moving a from 20 to 35 moves the record's key-0 place to between 30 and 40.
    ASSERT_EQ(file.update(moved.bytes()), BT_OK);
    // Get next goes on from the key the record had when it was read (20), so it returns 30 first
    // and then finds the moved record at 35.
    ASSERT_EQ(file.get(BT_GET_NEXT, 0), BT_OK);
    EXPECT_EQ(SampleRecord::parse(file.record).a, 30);
    ASSERT_EQ(file.get(BT_GET_NEXT, 0), BT_OK);
    EXPECT_EQ(SampleRecord::parse(file.record).a, 35);
    EXPECT_EQ(SampleRecord::parse(file.record).payload, "moved");
    ASSERT_EQ(file.get(BT_GET_EQUAL, 0, SampleRecord{35, 0, "N1"}.key0()), BT_OK);
    ASSERT_EQ(file.get(BT_GET_PREVIOUS, 0), BT_OK);
    EXPECT_EQ(SampleRecord::parse(file.record).a, 30);
    // An update that would duplicate a unique key is refused and changes nothing.
    SampleRecord clash = SampleRecord::parse(file.record);
    clash.a = 10;
    clash.name = "N0";
    EXPECT_EQ(file.update(clash.bytes()), BT_DUPLICATE_KEY);
}

TEST_P(RecordManagerTest, RecordChangedThroughAnotherPositionIsAConflict) {
    ASSERT_EQ(file.insert(SampleRecord{1, 1, "shared", 0, "v1"}.bytes()), BT_OK);
    RecordFile other;
    ASSERT_EQ(other.open(path), BT_OK);
    const std::string key = SampleRecord{1, 1, "shared"}.key0();
    ASSERT_EQ(file.get(BT_GET_EQUAL, 0, key), BT_OK);
    ASSERT_EQ(other.get(BT_GET_EQUAL, 0, key), BT_OK);
    ASSERT_EQ(other.update(SampleRecord{1, 1, "shared", 0, "v2"}.bytes()), BT_OK);
    // `file` read the record before `other` changed it, so both its update and its remove are
    // refused until it reads again.
    EXPECT_EQ(file.update(SampleRecord{1, 1, "shared", 0, "v3"}.bytes()), BT_RECORD_CONFLICT);
    EXPECT_EQ(file.remove(), BT_RECORD_CONFLICT);
    // Read again, and the change goes through.
    ASSERT_EQ(file.get(BT_GET_EQUAL, 0, key), BT_OK);
    EXPECT_EQ(SampleRecord::parse(file.record).payload, "v2");
    EXPECT_EQ(file.update(SampleRecord{1, 1, "shared", 0, "v3"}.bytes()), BT_OK);
    // A second update straight after a successful one passes, because the record still holds what
    // this position last wrote.
    EXPECT_EQ(file.update(SampleRecord{1, 1, "shared", 0, "v4"}.bytes()), BT_OK) << "our own update is no conflict";
    // `other` last read the record before `file` wrote v3 and v4, so its remove now conflicts.
    EXPECT_EQ(other.remove(), BT_RECORD_CONFLICT);
}

TEST_P(RecordManagerTest, WalkSeesRecordsWrittenAheadOfItMeanwhile) {
    fill_grid({10, 20, 30}, {0});
    RecordFile writer;
    ASSERT_EQ(writer.open(path), BT_OK);
    std::vector<int32_t> walked;
    for (int s = file.get(BT_GET_FIRST, 0); s == BT_OK; s = file.get(BT_GET_NEXT, 0)) {
        const int32_t a = SampleRecord::parse(file.record).a;
        walked.push_back(a);
        if (a == 10) {
            // While the walk is on 10, another position inserts 15 ahead of it and removes 30. The
            // walk then returns 15 and never returns 30.
            ASSERT_EQ(writer.insert(SampleRecord{15, 0, "new"}.bytes()), BT_OK);
            ASSERT_EQ(writer.get(BT_GET_EQUAL, 0, SampleRecord{30, 0, "N2"}.key0()), BT_OK);
            ASSERT_EQ(writer.remove(), BT_OK);
        }
        if (a == 20) {
            // After its own insert the position sits on 25, so the next get next skips 25. With 30
            // gone and no 40 in this grid it reaches end of file, which gives the 10, 15, 20
            // expected below.
            ASSERT_EQ(file.insert(SampleRecord{25, 0, "own"}.bytes()), BT_OK);   // becomes the place
        }
    }
    EXPECT_EQ(walked, (std::vector<int32_t>{10, 15, 20}));
    ASSERT_EQ(file.get(BT_GET_FIRST, 0), BT_OK);
    walked.clear();
    for (int s = BT_OK; s == BT_OK; s = file.get(BT_GET_NEXT, 0)) walked.push_back(SampleRecord::parse(file.record).a);
    EXPECT_EQ(walked, (std::vector<int32_t>{10, 15, 20, 25}));
}

TEST_P(RecordManagerTest, WalkOnAnotherKeyFromTheCurrentRecord) {
    // group = 5 - a, so key 1 orders these records in reverse of key 0.
    for (int i = 0; i < 6; ++i) ASSERT_EQ(file.insert(SampleRecord{i, 0, "k" + std::to_string(i), 5 - i}.bytes()), BT_OK);
    ASSERT_EQ(file.get(BT_GET_EQUAL, 0, SampleRecord{2, 0, "k2"}.key0()), BT_OK);   // group 3
    // A get next on key 1 starts from the record read through key 0 (group 3) and returns the
    // record with group 4, which is a = 1.
    ASSERT_EQ(file.get(BT_GET_NEXT, 1), BT_OK);
    EXPECT_EQ(SampleRecord::parse(file.record).group, 4);
    // Key 2 compares names through the upper-case collating sequence.
    ASSERT_EQ(file.get(BT_GET_EQUAL, 2, std::string("K4\0\0\0\0\0\0", 8)), BT_OK);
    EXPECT_EQ(SampleRecord::parse(file.record).name, "k4");
}

TEST_P(RecordManagerTest, UnmodifiableKeyIsRefused) {
    using qx::rm::Collation;
    // This spec has an 8-byte record with one signed 4-byte key at offset 0 and both key flags
    // false. The test shows the result is a key that cannot be changed by update.
    const std::string fixed = qx::rm::SpecBuilder(8).key({{0, 4, Collation::Signed}}, false, false).bytes();
    ASSERT_EQ(RecordFile::create(data.file("FIXED.QXL"), fixed), BT_OK);
    RecordFile f;
    ASSERT_EQ(f.open(data.file("FIXED.QXL")), BT_OK);
    // An update with no current record fails on positioning before any key check.
    EXPECT_EQ(f.update(std::string(8, '\0')), BT_INVALID_POSITIONING);
    ASSERT_EQ(f.insert(std::string("\1\0\0\0abcd", 8)), BT_OK);
    ASSERT_EQ(f.get(BT_GET_FIRST, 0), BT_OK);
    EXPECT_EQ(f.update(std::string("\2\0\0\0abcd", 8)), BT_KEY_NOT_MODIFIABLE);
    EXPECT_EQ(f.update(std::string("\1\0\0\0wxyz", 8)), BT_OK);
}

TEST_P(RecordManagerTest, OwnerNameIsRequiredOnceSet) {
    ASSERT_EQ(file.set_owner(BT_MODULE_OWNER), BT_OK);
    // The owner is checked on open, so the file is closed first so that the opens below go through
    // that check.
    file.close();
    RecordFile f;
    EXPECT_EQ(f.open(path, "intruder"), BT_INVALID_OWNER);
    EXPECT_EQ(f.open(path), BT_INVALID_OWNER);
    EXPECT_EQ(f.open(path, BT_MODULE_OWNER), BT_OK);
    EXPECT_EQ(f.insert(SampleRecord{1, 1, "ok"}.bytes()), BT_OK);
}

TEST_P(RecordManagerTest, UnlockIsAccepted) {
    uint32_t length = 0;
    // A raw call carrying only the position block, with null data and key and a length of 0, is
    // enough for unlock.
    EXPECT_EQ(QXWinBTRV(BT_UNLOCK, file.position(), nullptr, &length, nullptr, BT_UNLOCK_ALL_KEY), BT_OK);
}

TEST_P(RecordManagerTest, NameSpellingsAreOneFile) {
    // A name with no extension, an all-lower-case name and a mixed-case name all open this same
    // file. The proof is that records inserted through two positions are counted through the
    // third.
    ASSERT_EQ(RecordFile::create(data.file("qdat1203"), sample_spec()), BT_OK);
    RecordFile lower, mixed, upper;
    ASSERT_EQ(lower.open(data.file("qdat1203")), BT_OK);
    ASSERT_EQ(mixed.open(data.file("QDAT1203.qxl")), BT_OK);
    ASSERT_EQ(upper.open(data.file("QDAT1203.QXL")), BT_OK);
    ASSERT_EQ(lower.insert(SampleRecord{1, 1, "one"}.bytes()), BT_OK);
    ASSERT_EQ(mixed.insert(SampleRecord{2, 2, "two"}.bytes()), BT_OK);
    int count = 0;
    for (int s = upper.get(BT_GET_FIRST, 0); s == BT_OK; s = upper.get(BT_GET_NEXT, 0)) ++count;
    EXPECT_EQ(count, 2);
    EXPECT_EQ(RecordFile::create(data.file("Qdat1203.QXL"), sample_spec()), BT_FILE_ALREADY_EXISTS);
    // On the file back end the file on disk is the upper-case name with .QXL. No lower-case file
    // and no leftover temporary "creating" file may exist beside it.
    if (!sql()) {
        EXPECT_TRUE(std::filesystem::exists(data.file("QDAT1203.QXL")));
        EXPECT_FALSE(std::filesystem::exists(data.file("qdat1203")));
        for (const auto &entry : std::filesystem::directory_iterator(data.path()))
            EXPECT_EQ(entry.path().filename().string().find("creating"), std::string::npos)
                << "a file being built is never left behind: " << entry.path();
    }
}

TEST_P(RecordManagerTest, OtherToolsReadTheRecords) {
    const SampleRecord r{42, -2, "tool", 9, std::string("\0\1\2payload", 10)};
    ASSERT_EQ(file.insert(r.bytes()), BT_OK);
    // The record is read back below with SQLite or a PostgreSQL query instead of through the
    // record manager.
    file.close();   // commits
    // On the file back end the record file is itself a SQLite database with a `records` table. On
    // the SQL back end the file maps to table qdat9001 in the configured database.
    const std::string query = std::string("SELECT data FROM ") + (sql() ? "qdat9001" : "records");
    if (sql() && !is_sqlite_database(env.sql_database)) {
        std::vector<std::vector<std::string>> rows;
        std::string error;
        ASSERT_TRUE(postgres_query(env.sql_database, query, &rows, &error)) << error;
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].at(0), r.bytes());
        return;
    }
    sqlite3 *db = nullptr;
    // On the SQL back end a SQLite database named by env.sql_database is opened, otherwise the
    // record file itself.
    const std::string database = sql() ? env.sql_database : path;
    ASSERT_EQ(sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt *s = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, query.c_str(), -1, &s, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
    EXPECT_EQ(std::string(static_cast<const char *>(sqlite3_column_blob(s, 0)), size_t(sqlite3_column_bytes(s, 0))),
              r.bytes());
    sqlite3_finalize(s);
    sqlite3_close(db);
}

TEST_P(RecordManagerTest, RecordNumbersCountPerCounterAndPersist) {
    // Counter 3054 counts 1 and then 2. The out parameter gets the same number that is returned.
    EXPECT_EQ(Alloc_Recno_mast010(3054, nullptr), 1);
    int32_t out = 0;
    EXPECT_EQ(Alloc_Recno_mast010(3054, &out), 2);
    EXPECT_EQ(out, 2);
    // Counter 1202 starts at 1 on its own, so numbering is kept per counter.
    EXPECT_EQ(Alloc_Recno_mast010(1202, nullptr), 1);
    Close_File_mast010(0);
    // Numbering goes on at 3 after Close_File_mast010(0), so the counter survives the close.
    EXPECT_EQ(Alloc_Recno_mast010(3054, nullptr), 3);
}

TEST_P(RecordManagerTest, FileBlockCallsAndErrorReport) {
    RecordingUi ui;
    FileBlock block{};
    // The lower-case name is joined onto the data folder, and the reported error text below shows
    // it unchanged.
    Set_Path_btrv020(block.path, data.path().c_str(), "qdat9001.qxl");
    std::strcpy(block.owner, BT_MODULE_OWNER);
    char buffer[256] = {};
    char key[BT_MAX_KEY_LENGTH] = {};
    block.data = buffer;
    block.buffer_size = sizeof buffer;
    block.key = key;
    ASSERT_EQ(BOP(BT_OPEN, &block, 0), BT_OK);
    const std::string r = SampleRecord{5, 5, "bop", 0, "xyz"}.bytes();
    std::memcpy(buffer, r.data(), r.size());
    block.data_length = uint32_t(r.size());
    EXPECT_EQ(BOP(BT_INSERT, &block, 0), BT_OK);
    EXPECT_EQ(BOP(BT_GET_FIRST, &block, 0), BT_OK);
    EXPECT_EQ(block.data_length, r.size());
    EXPECT_EQ(std::string(buffer, block.data_length), r);
    EXPECT_EQ(BOP(BT_GET_NEXT, &block, 0), BT_END_OF_FILE);
    // The failed get also leaves its status in the block, and Report_BOP_Error_btrv020 takes the
    // status and path from there.
    EXPECT_EQ(block.status, BT_END_OF_FILE);
    Report_BOP_Error_btrv020(&block);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].title, "Record Manager Error");
    EXPECT_EQ(ui.messages[0].text, "Record manager status 9 (end of file) on " + data.path() + "/qdat9001.qxl");
    EXPECT_EQ(BOP(BT_CLOSE, &block, 0), BT_OK);
    // A second close of the same block reports the file as not open.
    EXPECT_EQ(BOP(BT_CLOSE, &block, 0), BT_FILE_NOT_OPEN);
    Report_BTRV_Error_btrv020(BT_OPEN, BT_FILE_NOT_FOUND, "/x/QDAT0000.QXL");
    ASSERT_EQ(ui.messages.size(), 2u);
    EXPECT_EQ(ui.messages[1].text, "Record manager status 12 (file not found) on open of /x/QDAT0000.QXL");
}

TEST_P(RecordManagerTest, HandleCallsCreateOnFileNotFound) {
    using qx::rm::Collation;
    // This builds a 16-byte record with a key of two parts: bytes 0-1 unsigned and bytes 2-5
    // signed, six key bytes in all.
    const std::string spec = qx::rm::SpecBuilder(16).key({{0, 2, Collation::Unsigned}, {2, 4, Collation::Signed}}).bytes();
    BtHandle *h = nullptr;
    const std::string dir = data.path();
    // Even though the open fails, it leaves a handle in h that records the status, and h is reused
    // for the open after create.
    EXPECT_EQ(_btopen(&h, 0, 0, 1040, 16, dir.c_str(), "qdat1325.qxl", BT_MODULE_OWNER, 0, "accp963", __LINE__, 0),
              BT_FILE_NOT_FOUND);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->status, BT_FILE_NOT_FOUND);
    ASSERT_EQ(_btcreate(dir.c_str(), "qdat1325.qxl", spec.data(), int(spec.size()), BT_MODULE_OWNER, "accp963",
                        __LINE__, 1),
              BT_OK);
    ASSERT_EQ(_btopen(&h, 0, 0, 1040, 16, dir.c_str(), "qdat1325.qxl", BT_MODULE_OWNER, 0, "accp963", __LINE__, 0),
              BT_OK);
    std::memset(h->record, 0, 16);
    // Bytes 0 and 2 set the key to parts (1, 7) as the key reads the record. The five bytes after
    // the 16 fixed ones make data_length 21.
    h->record[0] = 1;
    h->record[2] = 7;
    std::memcpy(h->record + 16, "items", 5);
    h->data_length = 21;
    EXPECT_EQ(_bt(BT_INSERT, h, 0), BT_OK);
    std::memset(h->key, 0, 6);
    h->key[0] = 1;
    // The sought key (1, 0) sorts below the record's (1, 7), so get greater or equal finds it and
    // copies its key back into h->key.
    EXPECT_EQ(_bt(BT_GET_GREATER_OR_EQUAL, h, 0), BT_OK);
    EXPECT_EQ(h->data_length, 21u);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(h->record + 16), 5), "items");
    EXPECT_EQ(h->key[2], 7);
    h->data_length = 2000;
    // A data length of 2000 is more than the handle's record buffer holds, so the update is
    // refused.
    EXPECT_EQ(_bt(BT_UPDATE, h, 0), BT_DATA_BUFFER_TOO_SHORT) << "more than the record buffer holds";
    EXPECT_EQ(_btclose(&h, "accp963", __LINE__, 1), BT_OK);
    EXPECT_EQ(h, nullptr);
    // The owner was set at create: opening without it is refused.
    EXPECT_EQ(_btopen(&h, 0, 0, 1040, 16, dir.c_str(), "QDAT1325.QXL", "", 0, "accp963", __LINE__, 0),
              BT_INVALID_OWNER);
    EXPECT_EQ(_btclose(&h, "accp963", __LINE__, 0), BT_OK) << "frees the handle of the refused open";
}

TEST_P(RecordManagerTest, PatternDeleteRemovesEveryFileOfTheName) {
    for (const char *name : {"ABCD0A1P.QXL", "ABCD0A1Q.QXL"}) ASSERT_EQ(RecordFile::create(data.file(name), sample_spec()), BT_OK);
    // On the SQL back end only the exact record file name is deleted, and its sibling stays
    // openable.
    if (sql()) {
        EXPECT_EQ(Delete_File_file010(data.path().c_str(), "ABCD0A1P.QXL"), 1);
        RecordFile f;
        EXPECT_EQ(f.open(data.file("ABCD0A1P.QXL")), BT_FILE_NOT_FOUND);
        EXPECT_EQ(f.open(data.file("ABCD0A1Q.QXL")), BT_OK);
        return;
    }
    {
        // This file is lower case and not a record file. The pattern below must still match it
        // regardless of case.
        FILE *other = std::fopen(data.file("abcd0a1p.bak").c_str(), "w");
        ASSERT_NE(other, nullptr);
        std::fclose(other);
    }
    // The pattern removes the .QXL and the .bak file (2) and leaves ABCD0A1Q. Repeating it finds
    // nothing and returns 0.
    EXPECT_EQ(Delete_File_file010(data.path().c_str(), "ABCD0A1P.*"), 2);
    EXPECT_FALSE(std::filesystem::exists(data.file("ABCD0A1P.QXL")));
    EXPECT_FALSE(std::filesystem::exists(data.file("abcd0a1p.bak")));
    EXPECT_TRUE(std::filesystem::exists(data.file("ABCD0A1Q.QXL")));
    EXPECT_EQ(Delete_File_file010(data.path().c_str(), "ABCD0A1P.*"), 0);
}

TEST_P(RecordManagerTest, FilesThatAreNoRecordFilesAreDeletedOnBothBackEnds) {
    for (const char *name : {"C0001.BUP", "STRAY.QXL"}) {
        FILE *f = std::fopen(data.file(name).c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    }
    // A file that is not a record file is removed on either back end, and the lower-case name
    // matches the upper-case file.
    EXPECT_EQ(Delete_File_file010(data.path().c_str(), "c0001.bup"), 1);
    EXPECT_FALSE(std::filesystem::exists(data.file("C0001.BUP")));
    if (sql()) {
        // On the SQL back end a .QXL name means a table, so the plain file STRAY.QXL is not
        // deleted and 0 is returned.
        EXPECT_EQ(Delete_File_file010(data.path().c_str(), "STRAY.QXL"), 0)
            << "a record file's name means its table on this back end";
        EXPECT_TRUE(std::filesystem::exists(data.file("STRAY.QXL")));
    }
}

// A deletion by name beside a record file C0001 (one record) and an extract file C0001.BUP: what
// goes on each back end. A name that is no record file's never costs the SQL back end its table.
struct DeleteCase {
    // A pattern whose expected results differ by back end has two entries, indexed by `backend`.
    const char *pattern;
    // Worked row: "c0001" matches no file on disk on the file back end, so 0 is deleted. On the
    // SQL back end it names the record file's table, which is dropped, so 1 is deleted.
    int deleted[2];               // file back end, SQL back end
    bool record_file_kept[2];
    // Whether C0001.BUP, which is never a record file, still exists after the deletion.
    bool extract_file_kept;
};

TEST_P(RecordManagerTest, DeletionByNameTakesOnlyWhatTheNameMeans) {
    const DeleteCase cases[] = {
        {"C0001.BUP", {1, 1}, {true, true}, false},
        {"c0001.bup", {1, 1}, {true, true}, false},
        {"C0001.QXL", {1, 1}, {false, false}, true},
        {"c0001", {0, 1}, {true, false}, true},
        {"C0001.*", {2, 2}, {false, false}, false},
        {"C000?.QXL", {1, 1}, {false, false}, true},
        {"C???1.*", {2, 2}, {false, false}, false},
        {"C*", {2, 2}, {false, false}, false},
        {"X0001.BUP", {0, 0}, {true, true}, true},
    };
    const SampleRecord record{1, 1, "kept", 0, "payload"};
    const size_t backend = sql() ? 1 : 0;
    for (const DeleteCase &c : cases) {
        SCOPED_TRACE(c.pattern);
        // Each case starts from a record file holding one record. The test relies on create with a
        // final 0 succeeding even when C0001.QXL survived the previous case.
        ASSERT_EQ(RecordFile::create(data.file("C0001.QXL"), sample_spec(), 0), BT_OK);
        {
            // The scope closes this position before the deletion, so an open position on C0001
            // does not affect the result.
            RecordFile f;
            ASSERT_EQ(f.open(data.file("C0001.QXL")), BT_OK);
            ASSERT_EQ(f.insert(record.bytes()), BT_OK);
        }
        FILE *extract = std::fopen(data.file("C0001.BUP").c_str(), "w");
        ASSERT_NE(extract, nullptr);
        ASSERT_GE(std::fputs("extract", extract), 0);
        ASSERT_EQ(std::fclose(extract), 0);

        EXPECT_EQ(Delete_File_file010(data.path().c_str(), c.pattern), c.deleted[backend]);

        RecordFile f;
        const int opened = f.open(data.file("C0001.QXL"));
        if (c.record_file_kept[backend]) {
            ASSERT_EQ(opened, BT_OK);
            ASSERT_EQ(f.get(BT_GET_FIRST, 0), BT_OK);
            EXPECT_EQ(f.record, record.bytes());
        } else {
            EXPECT_EQ(opened, BT_FILE_NOT_FOUND);
        }
        EXPECT_EQ(std::filesystem::exists(data.file("C0001.BUP")), c.extract_file_kept);
        // QDAT9001.QXL, which SetUp opened and which stays empty, must never be taken by any
        // pattern.
        EXPECT_EQ(file.get(BT_GET_FIRST, 0), BT_END_OF_FILE) << "another record file, open and empty, is left alone";
        f.close();
        // The extract file is removed so that the next case writes it again from scratch.
        std::filesystem::remove(data.file("C0001.BUP"));
    }
}

TEST_P(RecordManagerTest, FileSearchesFindRecordFilesWithoutCase) {
    for (const char *name : {"QCHAABCD.QXL", "qchaELTD.qxl", "QCHPABCD.QXL"})
        ASSERT_EQ(RecordFile::create(data.file(name), sample_spec()), BT_OK);
    std::vector<std::string> found;
    if (sql()) {
        EXPECT_EQ(CICOREIsUsingSQL(), 1);
        char **names = nullptr;
        // The returned array is owned by the callee and handed back to CICOREFreeStringArray with
        // its count.
        const int count = CICOREGetMatchingFiles("QCHA*.QXL", &names);
        for (int i = 0; i < count; ++i) found.push_back(names[i]);
        CICOREFreeStringArray(names, count);
    } else {
        EXPECT_EQ(CICOREIsUsingSQL(), 0);
        ffblk f{};
        const std::string pattern = data.file("qcha*.QXL");
        // Both searches match "QCHA" regardless of case and report names in upper case.
        // QCHPABCD.QXL does not match the pattern.
        for (int rc = findfirst(pattern.c_str(), &f, 0); rc == 0; rc = findnext(&f)) found.push_back(f.ff_name);
    }
    EXPECT_EQ(found, (std::vector<std::string>{"QCHAABCD.QXL", "QCHAELTD.QXL"}));
}

TEST_P(RecordManagerTest, PrefillServesAnnouncedReadsFromTheFilter) {
    // Field f_bus_recno is registered at offset 14, length 4. The test writes `business` into both
    // a and group, and expects the filter on this field to pick out one business.
    qx::rm::register_fixed_field("QDAT9002.QXL", {"f_bus_recno", 14, 4, true});
    ASSERT_EQ(RecordFile::create(data.file("QDAT9002.QXL"), sample_spec()), BT_OK);
    RecordFile f;
    ASSERT_EQ(f.open(data.file("QDAT9002.QXL")), BT_OK);
    for (int business = 1; business <= 3; ++business)
        for (int i = 0; i < 4; ++i)
            ASSERT_EQ(f.insert(SampleRecord{business, int16_t(i), "r", business, "p"}.bytes()), BT_OK);
    char column[64] = {};
    ASSERT_EQ(CICOREGetDbColumnInfoFromFixedFieldName("qdat9002", "f_bus_recno", column, sizeof column), 0);
    EXPECT_STREQ(column, "f_bus_recno");
    char filter[128];
    std::snprintf(filter, sizeof filter, "(%s = %i)", column, 2);
    // The emulator is bound to this file's position block and to the filter "(f_bus_recno = 2)".
    // On the file back end it returns 0 and builds no cache.
    const int prefill = CICOREUsePrefillCacheEmulator2(f.position(), 0, filter);
    if (!sql()) {
        EXPECT_EQ(prefill, 0) << "no cache without the SQL back end";
        EXPECT_EQ(CICOREUsePrefillCacheForNextCall2(prefill), 0);
        EXPECT_EQ(CICOREDropPrefillCacheEmulator2(prefill), 0);
        return;
    }
    ASSERT_GT(prefill, 0);
    std::vector<int> walked;
    std::string key = SampleRecord{2, INT16_MIN, ""}.key0();
    for (;;) {
        // Each read is announced just before it is made, so each get greater is served from the
        // cache, which holds business 2 records only. That yields a * 10 + b = 20..23 and then no
        // further record.
        ASSERT_EQ(CICOREUsePrefillCacheForNextCall2(prefill), 0);
        if (f.get(BT_GET_GREATER, 0, key) != BT_OK) break;
        const SampleRecord r = SampleRecord::parse(f.record);
        walked.push_back(r.a * 10 + r.b);
        key = f.key().substr(0, 14);
    }
    EXPECT_EQ(walked, (std::vector<int>{20, 21, 22, 23})) << "the cache holds business 2 only";
    // Unannounced reads go to the file itself.
    ASSERT_EQ(f.get(BT_GET_GREATER, 0, key), BT_OK);
    EXPECT_EQ(SampleRecord::parse(f.record).a, 3);
    EXPECT_EQ(CICOREDropPrefillCacheEmulator2(prefill), 0);
    // Once the cache is dropped, announcing a read on it returns -1.
    EXPECT_EQ(CICOREUsePrefillCacheForNextCall2(prefill), -1);
}

TEST_P(RecordManagerTest, AlternateUpperCaseCollatingSequence) {
    using qx::rm::Collation;
    unsigned char spec[512];
    const std::string base = qx::rm::SpecBuilder(10).key({{0, 10, Collation::Bytes}}).bytes();
    std::memcpy(spec, base.data(), base.size());
    // Byte 16 + 4 of the spec is the one the test sets to flag key 0 for the alternate collating
    // sequence. Create_Alt_Upper_btrv020 then appends the sequence.
    spec[16 + 4] |= qx::rm::KEY_ALT_COLLATE;
    const int length = Create_Alt_Upper_btrv020(spec, int(base.size()), sizeof spec);
    // The call appends 265 bytes to the spec and returns the new length.
    ASSERT_EQ(length, int(base.size() + 265));
    // When the capacity given cannot take those 265 extra bytes, the call returns -1.
    EXPECT_EQ(Create_Alt_Upper_btrv020(spec, int(base.size()), int(base.size()) + 10), -1);
    ASSERT_EQ(RecordFile::create(data.file("UPPER.QXL"), std::string(reinterpret_cast<char *>(spec), size_t(length))), BT_OK);
    RecordFile f;
    ASSERT_EQ(f.open(data.file("upper.qxl")), BT_OK);
    ASSERT_EQ(f.insert(std::string("smith\0\0\0\0\0", 10)), BT_OK);
    // Under the upper-case sequence "SMITH" equals "smith", so the unique key refuses it, and
    // mixed-case "SmItH" finds the stored record.
    EXPECT_EQ(f.insert(std::string("SMITH\0\0\0\0\0", 10)), BT_DUPLICATE_KEY);
    ASSERT_EQ(f.get(BT_GET_EQUAL, 0, std::string("SmItH\0\0\0\0\0", 10)), BT_OK);
    EXPECT_EQ(f.record.substr(0, 5), "smith");
}

TEST_P(RecordManagerTest, CreateRejectsBadSpecifications) {
    EXPECT_EQ(RecordFile::create(data.file("BAD1.QXL"), std::string(8, '\0')), BT_INVALID_RECORD_LENGTH);
    std::string no_keys = qx::rm::SpecBuilder(10).bytes();
    EXPECT_EQ(RecordFile::create(data.file("BAD2.QXL"), no_keys), BT_INVALID_KEY_SPEC);
    std::string truncated = sample_spec().substr(0, 40);
    // Cutting the sample spec to 40 bytes leaves incomplete key specifications, which are refused.
    EXPECT_EQ(RecordFile::create(data.file("BAD3.QXL"), truncated), BT_INVALID_KEY_SPEC);
    RecordFile f;
    // The refused create leaves no file behind, so the open cannot find it.
    EXPECT_EQ(f.open(data.file("BAD3.QXL")), BT_FILE_NOT_FOUND);
}

TEST_P(RecordManagerTest, AccessCheckReadsTheSessionLevel) {
    RecordingUi ui;
    // Every byte is zero, so the access level at SESSION_ACCESS_LEVEL_OFFSET starts at 0 and
    // access is denied.
    unsigned char session[407] = {};
    EXPECT_EQ(Check_Access_btrv020_ex(session, 11, 1, 1), BT_ACCESS_DENIED);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].title, "Access Denied");
    session[SESSION_ACCESS_LEVEL_OFFSET] = 2;
    EXPECT_EQ(Check_Access_btrv020_ex(session, 11, 1, 1), BT_OK);
    session[SESSION_ACCESS_LEVEL_OFFSET] = 4;
    EXPECT_EQ(Check_Access_btrv020_ex(session, 11, 0, 1), BT_ACCESS_DENIED);
    EXPECT_EQ(ui.messages.size(), 1u);
}

// Every TEST_P above runs once per back end, with a test name taken from backend_name.
INSTANTIATE_TEST_SUITE_P(Backends, RecordManagerTest, both_backends(), backend_name);

// Path helpers do not depend on the back end.
TEST(RecordManagerPaths, PathsJoinAndPostFolderFallsBackToData) {
    char out[BT_MAX_PATH];
    Set_Path_btrv020(out, "/data", "qdat1202.qxl");
    EXPECT_STREQ(out, "/data/qdat1202.qxl");
    // A trailing slash on the folder is not doubled when the name is joined on.
    Set_Path_btrv020(out, "/data/", "qdat1202.qxl");
    EXPECT_STREQ(out, "/data/qdat1202.qxl");
    RmConfiguration config{};
    std::strcpy(config.data_folder, "/data");
    // With no post folder set, the post path falls back to the data folder.
    Set_Post_Path_file020(&config, out);
    EXPECT_STREQ(out, "/data");
    std::strcpy(config.post_folder, "/post");
    Set_Post_Path_file020(&config, out);
    EXPECT_STREQ(out, "/post");
}

}  // namespace
