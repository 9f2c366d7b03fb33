// The sections of an extract file as the replace reads them: which title starts which step,
// and one reader per section that walks it to its own end with the framing the extract gives it.
// The same readers serve the parse-only pass (a sink that keeps nothing) and the restore steps
// (sinks that write), so the check and the restore cannot read a file differently.
#pragma once

#include "replace_stream.h"

#include <cstdint>
#include <vector>

// The replace's steps, in the order their sections come in a file.
enum ReplaceStep {
    STEP_POST_FILE,            // "P" or "G" post file
    STEP_PARTNER_SHARES,       // "Q"
    STEP_ADJUSTMENTS,          // "M"
    STEP_ADJUSTMENT_SHARES,    // "N"
    STEP_POST_TAX,             // "B"
    STEP_PRACTICE_DATA,        // qdat1204.qxl, with qdat1205 and QDAT1203 inside
    STEP_F_VARIABLES,          // qdat3005.qxl
    STEP_IXBRL,                // extractreplaceclientixbrl
    STEP_DESCRIPTIONS,         // QCHS....
    STEP_FIXED_ASSETS,         // QCHF...., with qdat3101 and QDAT1203 inside
    STEP_SECTORS,              // QDAT3009.qxl
    STEP_ALLOCATION_BASIS,     // QDAT3014.qxl
    STEP_SUPPORT_COSTS,        // QDAT3013.qxl
    STEP_BUILDING_ALLOWANCES,  // QDAT1327.QXL
    STEP_LEASED_CARS,          // qdat1325.qxl
    STEP_TRADE_TAX,            // qdat1350.qxl
    STEP_SECOND_TRADE_TAX,     // a second qdat1350.qxl: a file from a pre-release build
    STEP_CLIENT_DATES,         // clientapdates
    STEP_MULTIPLE_TRADES,      // extractreplacemultipletrades
    STEP_COUNT
};

// The first step from `from` on whose title test the file name passes; -1 when none does.
// Steps for non-group clients only are passed over for a group client.
int FindStep(const std::string &file_name, int from, bool group);
// A short name of the step's kind of data, for listings ("post file", "partner shares", ...).
const char *StepName(int step);
// True for the steps that restore only for non-group clients.
bool NonGroupStep(int step);

// Lists of a section, as the readers name them to their sinks.
enum SectionList {
    LIST_POST_TOP = 0,          // post file: records that are not posting entries
    LIST_POST_LINE = 1,         // post file: the posting lines of an entry
    LIST_TAX_DATA = 0,          // practice data
    LIST_TAX_NOTES = 1,
    LIST_BUSINESS_TAX = 2,
    LIST_TAX_SHARES = 3,
    LIST_FVAR_CLIENT = 0,       // F variables
    LIST_FVAR_ORDINARY = 1,
    LIST_ACCOUNTS = 0,          // descriptions
    LIST_DESCRIPTION_SETS = 1,
    LIST_ALIASES = 2,
    LIST_ROUNDING = 3,
    LIST_BT_GROUPS = 4,
    LIST_POLICIES = 0,          // fixed assets
    LIST_ASSETS = 1,
    LIST_ASSET_DEFAULTS = 2,
};

// Receives what a reader reads. Every call may change the bytes it is given (a restore
// translates references in place). The parse-only pass uses this class as it is.
class SectionSink {
public:
    virtual ~SectionSink() = default;
    // Whether large values (financial data, interop blobs) are wanted; when not they are read
    // through without being kept.
    virtual bool WantsData() const { return false; }
    virtual void Record(int list, unsigned char *record, int length) { (void)list, (void)record, (void)length; }
    // A posting entry of the post file, or an entry record of "M", and the end date that
    // followed it (has_date false: none followed).
    virtual void Entry(unsigned char *record, int length, bool has_date, int32_t end_date) {
        (void)record, (void)length, (void)has_date, (void)end_date;
    }
    // Period group lists: a group begins with its period's end date and ends with its marker.
    virtual void PeriodStart(int list, int32_t end_date) { (void)list, (void)end_date; }
    virtual void PeriodEnd(int list) { (void)list; }
    // F variables: the client identifier (11 bytes) and the bridge version (when the format
    // carries one), then every value: its 20-byte descriptor and its data.
    virtual void FvarHeader(const unsigned char *client_id, bool has_version, int32_t version) {
        (void)client_id, (void)has_version, (void)version;
    }
    virtual void FvarValue(int list, const unsigned char *descriptor, const unsigned char *data, uint32_t length) {
        (void)list, (void)descriptor, (void)data, (void)length;
    }
    // An entry of the older F-variable layout: its record, format and kind.
    virtual void FvarOldValue(int list, unsigned char *record, int length, int32_t format, int16_t kind) {
        (void)list, (void)record, (void)length, (void)format, (void)kind;
    }
    // The interop library's blob (empty when not wanted or of size 0) and its size.
    virtual void Blob(const std::vector<unsigned char> &blob, uint32_t size) { (void)blob, (void)size; }
    virtual void ClientDates(int32_t field405, int32_t field413, int32_t field412) {
        (void)field405, (void)field413, (void)field412;
    }
};

// Reads the section of `step` whose title was just read, to its own end. False when the file
// is refused (in.reason says why). `group_file`: the post-file section is a "G" file.
bool ReadSection(ReplaceInput &in, int step, bool group_file, SectionSink &sink);

// Record forms of the sections, for restore steps that read records themselves.
extern const RecordForm POST_FILE_FORM;
extern const RecordForm GROUP_POST_FILE_FORM;
