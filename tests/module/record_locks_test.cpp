// The record lock service over "qdat0007.qxl", with other users played by child processes.
#include "catalogue.h"
#include "datafiles_fixture.h"
#include "layout_locks.h"
#include "layout_post.h"
#include "post_file.h"
#include "post_locks.h"
#include "record_file.h"
#include "record_locks.h"

#include <ctime>
#include <functional>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Kind = qx::ui::RecordingInterface::Kind;

std::string lock_key(int32_t business, int32_t type, int32_t key2) {
    unsigned char key[POST_LOCK_KEY_SIZE];
    BuildPostLockKey(0, business, type, key2, 0, key);
    return std::string(reinterpret_cast<char *>(key), sizeof key);
}

class RecordLockTest : public DataFilesTest {
protected:
    // Runs `body` in a child process as another user (other first session word); the child's exit
    // code is body's result. Nothing of this process's open files is shared with the child.
    int as_other_user(const std::function<int()> &body, uint16_t user_word = 99, uint16_t user_word2 = TEST_USER_WORD2) {
        reconfigure();
        const pid_t pid = fork();
        if (pid == 0) {
            // The child reconfigures again and only then sets its own session words, so the words
            // it locks under are the ones passed here and not the parent's TEST_USER_WORD pair.
            reconfigure();
            session_set16(session, SESSION_USER_WORD, user_word);
            session_set16(session, SESSION_USER_WORD2, user_word2);
            int rc;
            try {
                // A throw from body, such as the runtime_error a fatal lock error raises, becomes
                // exit code 100, which no test expects, so it fails the comparison in the parent
                // instead of unwinding inside the forked copy.
                rc = body();
            } catch (...) {
                rc = 100;
            }
            // A failed close turns only a success of 0 into 101; a body result of 1 is kept even
            // when the close fails.
            if (qx::rm::close_all() != BT_OK && rc == 0) rc = 101;
            // _exit skips atexit handlers and static destructors, so the child ends without
            // running its copy of the parent's test state.
            _exit(rc);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        // A child killed by a signal gives 128 plus the signal, for example 139 for signal 11,
        // which never equals the 0 or 1 the tests compare against.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    int lock(const std::string &key, int purpose = LOCK_PURPOSE_POSTING) {
        // LockRecord gives 1 when this user holds the lock afterwards and 0 when another user
        // holds it.
        return LockRecord(purpose, key.data(), int(key.size()));
    }
    // UnlockRecord with UNLOCK_ONE gives 1 when this user's lock was released and 0 when the lock
    // belongs to someone else.
    int unlock(const std::string &key) { return UnlockRecord(UNLOCK_ONE, key.data(), int(key.size())); }

    // Every record of the lock file, as stored.
    std::vector<std::string> lock_records() {
        std::vector<std::string> records;
        RecordFile f;
        // A lock file that will not open counts as holding no locks, so an empty result does not
        // show whether the file exists.
        if (f.open(data.file("qdat0007.qxl"), BT_MODULE_OWNER) != BT_OK) return records;
        for (int s = f.get(BT_GET_FIRST, 0); s == BT_OK; s = f.get(BT_GET_NEXT, 0)) records.push_back(f.record);
        return records;
    }
};

TEST_P(RecordLockTest, SameUserLocksTheSameRecordTwice) {
    const std::string key = lock_key(TEST_BUSINESS, 1, 0);
    EXPECT_EQ(lock(key), 1);
    // Locking a record it already holds again gives 1 and adds no second record to the file.
    EXPECT_EQ(lock(key), 1);
    EXPECT_EQ(lock_records().size(), 1u);
    EXPECT_TRUE(ui.messages.empty());
}

TEST_P(RecordLockTest, LockRecordIsWrittenFieldByField) {
    const std::string key = lock_key(TEST_BUSINESS, 2, 17);
    // The stored time is checked to lie between the clock read before and after the call, which
    // holds even if the second changes during the lock.
    const int32_t before = int32_t(std::time(nullptr));
    ASSERT_EQ(lock(key, LOCK_PURPOSE_ANNUAL_REPORT), 1);
    const int32_t after = int32_t(std::time(nullptr));
    const std::vector<std::string> records = lock_records();
    ASSERT_EQ(records.size(), 1u);
    const std::string &r = records[0];
    ASSERT_EQ(r.size(), size_t(LOCK_RECORD_SIZE));
    const auto *p = reinterpret_cast<const unsigned char *>(r.data());
    EXPECT_EQ(get_i16(p + LOCK_CLASS), 4000);
    EXPECT_EQ(r.substr(LOCK_KEY, key.size()), key);
    // The key field has room for LOCK_KEY_CAPACITY bytes; whatever the key does not fill is zero
    // bytes.
    EXPECT_EQ(r.substr(LOCK_KEY + key.size(), LOCK_KEY_CAPACITY - key.size()), std::string(LOCK_KEY_CAPACITY - key.size(), '\0'));
    EXPECT_EQ(get_i32(p + LOCK_USER), TEST_USER_WORD);
    EXPECT_EQ(get_i16(p + LOCK_USER2), TEST_USER_WORD2);
    EXPECT_GE(get_i32(p + LOCK_TIME), before);
    EXPECT_LE(get_i32(p + LOCK_TIME), after);
    EXPECT_STREQ(reinterpret_cast<const char *>(p + LOCK_PURPOSE), "Annual report");
    // The post-file lock key: owner kind, business, record type, key, one more value.
    EXPECT_EQ(p[LOCK_KEY], 0);
    EXPECT_EQ(get_i32(p + LOCK_KEY + 1), TEST_BUSINESS);
    EXPECT_EQ(get_i32(p + LOCK_KEY + 5), 2);
    EXPECT_EQ(get_i32(p + LOCK_KEY + 9), 17);
    EXPECT_EQ(get_i32(p + LOCK_KEY + 13), 0);
}

TEST_P(RecordLockTest, PurposeTexts) {
    const std::vector<std::pair<int, std::string>> purposes = {
        {1, "Posting"},        {2, "Adjustments"},        {4, "Posting report"},       {8, "Annual report"},
        {16, "Management report"}, {32, "iXBRL Content Editor"}, {3, ""},              {64, ""},
    };
    // Each purpose is a single bit; 3, which combines two of them, and 64, past the last, both
    // give an empty text.
    for (const auto &[purpose, text] : purposes) EXPECT_EQ(LockPurposeText(purpose), text) << purpose;
}

TEST_P(RecordLockTest, AnotherUserIsRefusedUntilTheLockIsReleased) {
    const std::string key = lock_key(TEST_BUSINESS, 2, 5);
    ASSERT_EQ(lock(key), 1);
    // Session word 99 is another user, so the lock held by this process is refused.
    EXPECT_EQ(as_other_user([&] { return lock(key); }), 0);
    // Both identifying words name the user.
    EXPECT_EQ(as_other_user([&] { return lock(key); }, TEST_USER_WORD, 23), 0);
    // A child with both of this process's words counts as the holder and gets 1, like the repeat
    // lock in SameUserLocksTheSameRecordTwice.
    EXPECT_EQ(as_other_user([&] { return lock(key); }, TEST_USER_WORD), 1);   // the same two words: held
    EXPECT_EQ(as_other_user([&] { return unlock(key); }), 0);                 // not the other's to release
    EXPECT_EQ(unlock(key), 1);
    // After this user releases the key, the child takes the lock, and that lock outlives the
    // child's exit, so this process is refused next.
    EXPECT_EQ(as_other_user([&] { return lock(key); }), 1);
    // Now the other user holds it.
    EXPECT_EQ(lock(key), 0);
    EXPECT_EQ(unlock(key), 0);
    EXPECT_EQ(lock(lock_key(TEST_BUSINESS, 2, 6)), 1);   // other records stay free
}

TEST_P(RecordLockTest, UnlockAllReleasesOnlyThisUsersLocks) {
    for (int32_t entry = 1; entry <= 3; ++entry) ASSERT_EQ(lock(lock_key(TEST_BUSINESS, 2, entry)), 1);
    const std::string others = lock_key(TEST_BUSINESS, 2, 9);
    ASSERT_EQ(as_other_user([&] { return lock(others); }), 1);
    // UNLOCK_ALL_MINE takes no key and returns how many locks it released: here the three this
    // user took, not the other user's.
    EXPECT_EQ(UnlockRecord(UNLOCK_ALL_MINE, nullptr, 0), 3);
    EXPECT_EQ(lock_records().size(), 1u);
    EXPECT_EQ(lock(others), 0);
    EXPECT_EQ(as_other_user([&] { return lock(lock_key(TEST_BUSINESS, 2, 1)); }), 1);
}

TEST_P(RecordLockTest, LocksTakenAndReleasedInABatchHoldForOthersOnceItEnds) {
    const std::string others = lock_key(TEST_BUSINESS, 2, 7);
    ASSERT_EQ(as_other_user([&] { return lock(others); }), 1);
    {
        LockBatch batch;
        // Entry 7 is the other user's, so inside the batch it is refused with 0 while the other
        // nineteen are granted.
        for (int32_t entry = 1; entry <= 20; ++entry) EXPECT_EQ(lock(lock_key(TEST_BUSINESS, 2, entry)), entry == 7 ? 0 : 1) << entry;
        EXPECT_EQ(batch.end(), BT_OK);
    }
    // Nineteen locks of this user and the other user's one make twenty records once the batch has
    // ended.
    EXPECT_EQ(lock_records().size(), 20u);
    EXPECT_EQ(as_other_user([&] { return lock(lock_key(TEST_BUSINESS, 2, 5)); }), 0);
    {
        LockBatch batch;
        for (int32_t entry = 1; entry <= 20; ++entry) EXPECT_EQ(unlock(lock_key(TEST_BUSINESS, 2, entry)), entry == 7 ? 0 : 1) << entry;
        // A batch ended by going out of scope commits as well.
    }
    EXPECT_EQ(lock_records().size(), 1u) << "only the other user's lock is left";
    EXPECT_EQ(as_other_user([&] { return lock(lock_key(TEST_BUSINESS, 2, 5)); }), 1);
}

TEST_P(RecordLockTest, KeyOfMoreThan64BytesIsAFatalError) {
    const std::string longest(64, 'k'), too_long(65, 'k');
    // 64 bytes is the longest key accepted; one more byte raises "Lock Key Is Too Long" and shows
    // it once through the ui with the title Error.
    EXPECT_EQ(lock(longest), 1);
    try {
        lock(too_long);
        FAIL() << "no error raised";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "Lock Key Is Too Long");
    }
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].title, "Error");
    EXPECT_EQ(ui.messages[0].text, "Lock Key Is Too Long");
    // Unlock checks the key length too, and the over-long key leaves the 64-byte lock taken
    // earlier in place.
    EXPECT_THROW(unlock(too_long), std::runtime_error);
    EXPECT_EQ(unlock(longest), 1);
}

TEST_P(RecordLockTest, UnexpectedStatusIsAFatalErrorAndTheFileIsClosed) {
    // A lock file made with a record longer than a lock: the insert is refused with status 22.
    const std::string path = data.file("QDAT0007.QXL");
    // The lock file is created ahead with 200-byte records; the lock service refuses to insert
    // into it with status 22.
    ASSERT_EQ(RecordFile::create(path, qx::rm::SpecBuilder(200, 1024, 0).key({{0, 2, qx::rm::Collation::Signed}}).bytes()), BT_OK);
    try {
        lock(lock_key(TEST_BUSINESS, 1, 0));
        FAIL() << "no error raised";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "BT Response: 22");
    }
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, "BT Response: 22");
    // After the fatal status the lock file is no longer open.
    EXPECT_FALSE(qx::rm::is_open(path));
}

TEST_P(RecordLockTest, PostFileLocksAreRefusedWhileAnotherUserHoldsThem) {
    ASSERT_EQ(CreatePostFile(PostKind::Post, "ABCD", "0A1"), BT_OK);
    ASSERT_EQ(OpenPostFile(PostKind::Post, "ABCD", "0A1"), BT_OK);
    std::string control(POST_ITEMS, '\0');
    put_i32(reinterpret_cast<unsigned char *>(&control[0]), 1);
    // The control record is the fixed part up to POST_ITEMS with 1 in its first four bytes,
    // followed by four 0xff bytes.
    control += std::string(4, '\xff');
    ASSERT_EQ(WritePostFile(PostKind::Post, BT_INSERT, control.data(), uint32_t(control.size())), BT_OK);
    ClosePostFile(PostKind::Post, 1);

    // Unlike LockRecord, LockPostRecord gives 0 when the lock is got and 1 when another user holds
    // it; 50 marks a post file that would not open in the child.
    auto lock_control = [] {
        if (OpenPostFile(PostKind::Post, "ABCD", "0A1") != BT_OK) return 50;
        const int result = LockPostRecord(PostKind::Post, 1, 0);
        ClosePostFile(PostKind::Post, 0);
        return result;
    };
    EXPECT_EQ(lock_control(), 0);
    // This process's lock survives its ClosePostFile, so the other user is refused.
    EXPECT_EQ(as_other_user(lock_control), 1);
    // Opening the post file again releases what the list holds; the other user gets it then.
    ASSERT_EQ(OpenPostFile(PostKind::Post, "ABCD", "0A1"), BT_OK);
    EXPECT_EQ(as_other_user(lock_control), 0);
}

// Every RecordLockTest runs once on each back end.
INSTANTIATE_TEST_SUITE_P(Backends, RecordLockTest, both_backends(), backend_name);

}  // namespace
