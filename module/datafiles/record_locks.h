// The record lock service: locks on records of the practice database, kept as records of
// "qdat0007.qxl" in the data folder so that every user (every process) working on the folder
// sees them. A lock belongs to the user named by the two identifying words of the SessionRecord
// in force (g_client.session).
#pragma once

#include <cstdint>

// What a lock is taken for; the text goes into the lock record for whoever meets the lock.
enum LockPurpose : int {
    LOCK_PURPOSE_POSTING = 1,             // "Posting"
    LOCK_PURPOSE_ADJUSTMENTS = 2,         // "Adjustments"
    LOCK_PURPOSE_POSTING_REPORT = 4,      // "Posting report"
    LOCK_PURPOSE_ANNUAL_REPORT = 8,       // "Annual report"
    LOCK_PURPOSE_MANAGEMENT_REPORT = 16,  // "Management report"
    LOCK_PURPOSE_IXBRL_EDITOR = 32,       // "iXBRL Content Editor"
};

enum UnlockMode : int {
    UNLOCK_ONE = 0,        // the lock of the key given
    UNLOCK_ALL_MINE = 1,   // every lock of the class that this user holds (the key is not used)
};

// The text of a purpose; empty for any other value.
const char *LockPurposeText(int purpose);

// Locks the record named by `key` (at most 64 bytes) in lock class 4000. 1 when locked, also when
// this user holds the lock already; 0 when another user holds it. A longer key raises "Lock Key
// Is Too Long", an unexpected record-manager status "BT Response: <status>", both as fatal module
// errors.
int LockRecord(int purpose, const void *key, int key_length);
// Releases locks of this user (a lock of another user is left alone). The number released.
int UnlockRecord(int mode, const void *key, int key_length);

// Keeps the lock file open while it lives, so that the locks taken and released meanwhile are
// written in one transaction (one commit instead of one per lock): other users see them taken,
// or gone, once the batch ends. Nothing may wait for a person while a batch is open, since its
// transaction keeps other users from the lock file. Batches nest; the outermost one commits.
class LockBatch {
public:
    LockBatch();
    ~LockBatch();
    LockBatch(const LockBatch &) = delete;
    LockBatch &operator=(const LockBatch &) = delete;
    // Ends the batch: BT_OK, or the status of the failed commit (the batch's locks then do not hold).
    int end();

private:
    bool ended_ = false;
};
