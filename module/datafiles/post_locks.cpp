/*
 * Keeps the module's post-file locks in g_post_locks. TakePostLock adds an entry only when the
 * lock service grants the lock. ReleasePostLock unlocks and marks the first matching unreleased
 * entry. ReleasePostLocks unlocks every unreleased entry inside one LockBatch, so the releases are
 * committed together.
 */
#include "post_locks.h"

#include "catalogue.h"
#include "record_locks.h"

#include <cstring>
#include <vector>

namespace {

struct PostLock {
    unsigned char key[POST_LOCK_KEY_SIZE];
    bool released;
};

std::vector<PostLock> g_post_locks;

}  // namespace

void BuildPostLockKey(uint8_t owner_kind, int32_t business_recno, int32_t record_type, int32_t key2, int32_t extra,
                      unsigned char *out) {
    // Offsets 0, 1, 5, 9 and 13, ending at byte 17.
    out[0] = owner_kind;
    put_i32(out + 1, business_recno);
    put_i32(out + 5, record_type);
    put_i32(out + 9, key2);
    put_i32(out + 13, extra);
}

int TakePostLock(const unsigned char *lock_key) {
    // A key this user already holds is granted again and listed a second time.
    if (LockRecord(LOCK_PURPOSE_POSTING, lock_key, POST_LOCK_KEY_SIZE) != 1) return 0;
    PostLock entry{};
    std::memcpy(entry.key, lock_key, POST_LOCK_KEY_SIZE);
    g_post_locks.push_back(entry);
    return 1;
}

void ReleasePostLock(const unsigned char *lock_key) {
    UnlockRecord(UNLOCK_ONE, lock_key, POST_LOCK_KEY_SIZE);
    for (PostLock &entry : g_post_locks) {
        if (!entry.released && std::memcmp(entry.key, lock_key, POST_LOCK_KEY_SIZE) == 0) {
            entry.released = true;
            break;
        }
    }
}

void ReleasePostLocks() {
    std::vector<PostLock> held;
    // The list is emptied before any unlock, so it stays empty even when an unlock or the commit
    // fails.
    held.swap(g_post_locks);
    LockBatch batch;
    for (const PostLock &entry : held)
        if (!entry.released) UnlockRecord(UNLOCK_ONE, entry.key, POST_LOCK_KEY_SIZE);
    // A release that could not be committed stays in the record manager's first commit failure.
    (void)batch.end();
}

void ResetPostLocks() { g_post_locks.clear(); }

int HeldPostLockCount() {
    int count = 0;
    for (const PostLock &entry : g_post_locks) count += entry.released ? 0 : 1;
    return count;
}
