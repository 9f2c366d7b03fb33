// The restore of the sections the interop library and the practice database own: the iXBRL
// mappings and the multiple trades (blobs handed back to the interop library), and the client's
// three accounts-production dates (fields of the business's kind-6 practice record).
#include "replace_steps.h"

#include "catalogue.h"
#include "client_context.h"
#include "fieldtables.h"
#include "interop_read.h"
#include "layout_practice.h"
#include "practicedb.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

std::string LogLine(const std::string &text) { return std::string(g_client.client_id) + ":  " + text; }

// Keeps the blob of an interop section when it is wanted; `read` tells that the section was read
// to its end.
class BlobSink : public SectionSink {
public:
    explicit BlobSink(bool wanted) : wanted_(wanted) {}
    bool WantsData() const override { return wanted_; }
    void Blob(const std::vector<unsigned char> &blob, uint32_t size) override {
        bytes = blob;
        this->size = size;
        read = true;
    }
    // The blob as the library takes it: null when there is none.
    const char *Data() const { return bytes.empty() ? nullptr : reinterpret_cast<const char *>(bytes.data()); }

    std::vector<unsigned char> bytes;
    uint32_t size = 0;
    bool read = false;

private:
    bool wanted_;
};

// Reads an interop section whole: true when its size, its blob and its end were all read.
bool ReadBlobSection(ReplaceInput &in, int step, BlobSink &sink) {
    return ReadSection(in, step, false, sink) && sink.read;
}

class DatesSink : public SectionSink {
public:
    void ClientDates(int32_t field405, int32_t field413, int32_t field412) override {
        this->field405 = field405;
        this->field413 = field413;
        this->field412 = field412;
        read = true;
    }
    int32_t field405 = 0, field413 = 0, field412 = 0;
    bool read = false;
};

constexpr int DATE_SIZE = 4;

// The business's kind-6 record of the practice database, holding the client dates in fields 405,
// 412 and 413. Other fields of the record are kept as they are.
class ClientDatesRecord {
public:
    explicit ClientDatesRecord(int32_t business_recno)
        : business_recno_(business_recno), database_(PM_CLIENT_DATA_FILE, record_, key_, fields_) {}

    // Sets the three dates on the record as read, or on a new cleared record when the business
    // has none: BT_OK, or the status of the read or write that failed.
    int Store(const DatesSink &dates) {
        if (database_.open_status() != BT_OK) return database_.open_status();
        PutKey(key_);
        const int found = database_.access_pointer()->fa_geteq(0, 0, 0, faba001_constants::FA_NO_REPORT);
        if (found != BT_OK && found != BT_KEY_NOT_FOUND) return found;
        if (found == BT_KEY_NOT_FOUND) {
            std::memset(record_, 0, sizeof record_);
            PutKey(record_);
        }
        put_i32(dates_[0], dates.field405);
        put_i32(dates_[1], dates.field412);
        put_i32(dates_[2], dates.field413);
        FA_BASIC *access = database_.access_pointer();
        return found == BT_OK ? access->fa_update() : access->fa_insert();
    }

private:
    void PutKey(unsigned char *at) const {
        std::memset(at, 0, CLIENT_DATA_KEY_SIZE);
        put_i32(at + CLIENT_DATA_RECNO, business_recno_);
        put_i32(at + CLIENT_DATA_KIND, CLIENT_DATA_DATES);
    }

    int32_t business_recno_;
    unsigned char dates_[3][DATE_SIZE] = {};
    FIELD_TABLE fields_[4] = {{CLIENT_DATES_TAG_FIRST, DATE_SIZE, FTAB_BYTES, dates_[0]},
                              {CLIENT_DATES_TAG_SECOND, DATE_SIZE, FTAB_BYTES, dates_[1]},
                              {CLIENT_DATES_TAG_THIRD, DATE_SIZE, FTAB_BYTES, dates_[2]},
                              {FTAB_END, 0, FTAB_BYTES, nullptr}};
    unsigned char record_[PM_RECORD_AREA_SIZE] = {};
    unsigned char key_[CLIENT_DATA_KEY_SIZE] = {};
    PM_DBASE database_;
};

}  // namespace

int ReplaceIXBRL(ReplaceInput &in, int32_t business_recno, int kind, bool delete_first) {
    ReplaceStatus("Restoring iXBRL details");
    BlobSink sink(true);
    if (!ReadBlobSection(in, STEP_IXBRL, sink)) return 1;
    // Without the library or its export there is nothing here to restore the mappings into.
    auto replace = reinterpret_cast<InteropReplaceIxbrlFn>(FindInteropExport(INTEROP_REPLACE_IXBRL));
    if (!replace) return 0;
    const std::string first_text, second_text;
    if (replace(business_recno, kind, delete_first, sink.size, sink.Data(), first_text, second_text)) return 0;
    ReplaceLost(1, LogLine("iXBRL mappings: the interop library did not restore them"));
    return 1;
}

int SkipIXBRL(ReplaceInput &in) {
    BlobSink sink(false);
    return ReadBlobSection(in, STEP_IXBRL, sink) ? 0 : 1;
}

void DeleteMultipleTrades(int32_t business_recno, int kind) {
    if (auto remove = reinterpret_cast<InteropDeleteTradesFn>(FindInteropExport(INTEROP_DELETE_TRADES)))
        remove(business_recno, kind);
}

int ReplaceMultipleTrades(ReplaceInput &in, int32_t business_recno, int kind) {
    ReplaceStatus("Restoring Multiple Trade details");
    BlobSink sink(true);
    // A damaged section must not reach the library: with nothing to restore it would only delete.
    if (!ReadBlobSection(in, STEP_MULTIPLE_TRADES, sink)) {
        ReplaceLost(1, LogLine("Multiple trades: the section could not be read; they were not restored"));
        return 1;
    }
    if (auto replace = reinterpret_cast<InteropReplaceTradesFn>(FindInteropExport(INTEROP_REPLACE_TRADES)))
        replace(business_recno, kind, true, sink.size, sink.Data());
    return 0;
}

int RestoreClientDates(ReplaceInput &in, int32_t business_recno) {
    DatesSink dates;
    // The dates are written only when all three were read.
    if (!ReadSection(in, STEP_CLIENT_DATES, false, dates) || !dates.read) return 1;
    ClientDatesRecord record(business_recno);
    const int status = record.Store(dates);
    if (status == BT_OK) return 0;
    ReplaceLost(1, LogLine("Client dates: the practice record could not be written (status " + std::to_string(status) +
                           ")"));
    return 1;
}
