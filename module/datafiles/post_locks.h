// The module's list of locks on post-file records. Locking a record of the post file (record type
// and key) asks the lock service and keeps the lock key in the list; the post-file family's
// modules release whatever the list still holds when they open their file again, and at the end
// of a session.
#pragma once

#include <cstdint>

// Lock key of a post-file record: owner kind (byte), business record number, record type, key,
// one more 32-bit value (all little-endian).
constexpr int POST_LOCK_KEY_SIZE = 17;
void BuildPostLockKey(uint8_t owner_kind, int32_t business_recno, int32_t record_type, int32_t key2,
                      int32_t extra, unsigned char *out);

// Asks the lock service (purpose "Posting"); 1 locked and listed, 0 another user holds it.
int TakePostLock(const unsigned char *lock_key);
// Releases the lock and marks its entry released.
void ReleasePostLock(const unsigned char *lock_key);
// Releases every lock of the list not yet released and empties the list.
void ReleasePostLocks();
// Entries of the list not yet released.
int HeldPostLockCount();
// Empties the list without releasing anything: back to the state the module starts in.
void ResetPostLocks();
