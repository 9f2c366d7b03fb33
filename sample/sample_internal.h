// What the parts of the sample-data generator share: the plan of the practice (made first, in
// memory), the deterministic random streams, and the record and record-file writers.
#pragma once

#include "sample.h"

#include "recordmanager.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace qxabak::sample {

// ---- business types -----------------------------------------------------------------------------
constexpr int LIMITED_COMPANY = 1;
constexpr int PARTNERSHIP = 2;
constexpr int SOLE_TRADER = 3;
constexpr int OTHER = 4;
constexpr int GROUP = 5;
constexpr int LLP = 7;
constexpr int INCORPORATED_CHARITY = 8;
constexpr int UNINCORPORATED_CHARITY = 9;
constexpr int INCORPORATED_CHARITY_GROUP = 10;
constexpr int UNINCORPORATED_CHARITY_GROUP = 11;
constexpr int BUSINESS_TYPES[] = {1, 2, 3, 4, 5, 7, 8, 9, 10, 11};

inline bool is_group_type(int type) { return type == GROUP || type == INCORPORATED_CHARITY_GROUP || type == UNINCORPORATED_CHARITY_GROUP; }
inline bool is_partnership_type(int type) { return type == PARTNERSHIP || type == LLP; }

// Involvement types in the involvements file's numbering: 2 is the trading involvement (director,
// partner, proprietor, officer, member, trustee); 3 a further role without postings (secretary).
constexpr int16_t INVOLVEMENT_TRADING = 2;
constexpr int16_t INVOLVEMENT_SECRETARY = 3;

// ---- random streams -------------------------------------------------------------------------------
// splitmix64. Each part of the practice draws from its own stream, seeded from the run's seed,
// the part and an index, so that (say) the number of posting lines does not change the people.
class Random {
public:
    Random(uint64_t seed, uint64_t part, uint64_t index);
    uint64_t next();
    // 0 to n - 1 (n > 0).
    int below(int n);
    // lo to hi, both included.
    int between(int lo, int hi) { return lo + below(hi - lo + 1); }
    bool chance(int percent) { return below(100) < percent; }
    template <typename T>
    const T &pick(const std::vector<T> &items) { return items[size_t(below(int(items.size())))]; }

private:
    uint64_t state_;
};

enum StreamPart : uint64_t {
    STREAM_CLIENTS = 1,
    STREAM_PEOPLE = 2,
    STREAM_PERIODS = 3,
    STREAM_POSTINGS = 4,
};

// ---- the plan ---------------------------------------------------------------------------------------
struct ChartPlan {
    std::string code;             // 4 characters
    std::string name;
    int16_t version = 1;          // 2 and above: enhanced
    std::string base_code;        // enhanced charts built on another chart: its code
    uint32_t client_types = 0;    // the business kinds the chart serves, in the chart list's bits
    int16_t analysis_level = 1;
};

struct PeriodPlan {
    int32_t id = 0;               // account period record number (from the period counter)
    int32_t start = 0;
    int32_t end = 0;
};

// A trading involvement that postings may name: the involved party and its account order.
struct TraderPlan {
    uint8_t party_type = 1;       // 1 person, 2 business, 5 organisation
    int32_t party_id = 0;
    int32_t account_order = 0;
    int32_t started = 0;
    int32_t ended = 0;            // 0: still current
    bool active_on(int32_t date) const { return started <= date && (ended == 0 || ended >= date); }
};

struct ClientPlan {
    int index = 0;
    std::string id;               // client identifier, upper case, at most 10 characters
    int32_t recno = 0;            // business record number
    int type = 0;
    bool academy = false;
    std::string name;             // business name
    uint32_t flags = 0;           // client flags (bit 0: selected for bulk extract)
    size_t chart = 0;             // index into Practice::charts
    std::string post_code;        // 3 characters
    std::vector<PeriodPlan> periods;
    std::vector<TraderPlan> traders;
};

struct PersonPlan {
    int32_t number = 0;
    std::string title, forenames, surname, suffix, known_as;
    int32_t birth = 0;
    std::string ni_number, reference;
    int32_t client_recno = 0;
    char sex = 0;
    bool deceased = false;
    uint8_t trader_flag = 0;
    int32_t changed = 0;
    int32_t ceased = 0;
};

struct InvolvementPlan {
    int32_t business_id = 0;
    uint8_t involved_type = 1;
    int32_t involved_id = 0;
    int16_t type = INVOLVEMENT_TRADING;
    int32_t number = 0;
    int32_t started = 0;
    int32_t ended = 0;
    std::string occupation, employer_ref, member_ref;
    int32_t account_order = 0;
    uint32_t flags = 0;
};

struct SharePlan {
    int32_t kind = 1;             // 1 persons, 2 business parties, 3 organisations
    int32_t business = 0;
    int32_t partner = 0;
    int32_t date = 0;
    uint16_t flags = 0;
    double share = 0.0;
    int32_t joint_partner = 0;
    std::string text;
    double split_first = 0.0, split_second = 0.0;
};

struct Practice {
    Sizes sizes;
    std::string data_folder, post_folder;
    std::vector<ChartPlan> charts;
    std::vector<ClientPlan> clients;
    std::vector<PersonPlan> persons;
    std::vector<InvolvementPlan> involvements;
    std::vector<SharePlan> shares;
    int32_t organisations = 0;    // organisations (parties of record type 5) made so far
    Report report;

    const ChartPlan &chart_of(const ClientPlan &client) const { return charts[client.chart]; }
};

// ---- the parts, one source file each ------------------------------------------------------------------
// charts.cpp
void plan_charts(Practice &practice);
// Index of a chart by code.
size_t chart_index(const Practice &practice, const std::string &code);
void write_charts(Practice &practice);
// clients.cpp
void plan_clients(Practice &practice);
void write_clients(Practice &practice);
// periods.cpp: draws the period record numbers from the record manager's counter.
void plan_periods(Practice &practice);
void write_periods(Practice &practice);
// people.cpp
void plan_people(Practice &practice);
void write_people(Practice &practice);
// post_files.cpp
void write_post_files(Practice &practice);

// ---- writing ----------------------------------------------------------------------------------------------
struct SampleError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A record under construction: fixed fields by offset, then tagged items appended, then the
// terminator.
class RecordBuilder {
public:
    // Starts a record of `fixed` zero bytes.
    void reset(size_t fixed) { bytes_.assign(fixed, 0); }
    void i16(size_t offset, int16_t value);
    void i32(size_t offset, int32_t value);
    void byte(size_t offset, uint8_t value) { bytes_[offset] = value; }
    // A NUL-terminated text in a field of `width` bytes (the NUL included).
    void text(size_t offset, size_t width, const std::string &value);
    // Long-tag item: 32-bit tag, 16-bit length, data.
    void long_item(uint32_t tag, const void *data, uint16_t length);
    void long_i32(uint32_t tag, int32_t value);
    void long_double(uint32_t tag, double value);
    void end_long();
    // Short-tag item: 16-bit tag, 8-bit length, data.
    void short_i32(uint16_t tag, int32_t value);
    void end_short();
    void append(const unsigned char *data, size_t size) { bytes_.insert(bytes_.end(), data, data + size); }

    unsigned char *data() { return bytes_.data(); }
    size_t size() const { return bytes_.size(); }

private:
    std::vector<unsigned char> bytes_;
};

// One record file, created from the catalogue's specification and kept open while it is filled.
class RecordFile {
public:
    RecordFile(const std::string &folder, const std::string &name);
    ~RecordFile();
    RecordFile(const RecordFile &) = delete;
    RecordFile &operator=(const RecordFile &) = delete;

    void insert(RecordBuilder &record) { insert(record.data(), record.size()); }
    void insert(unsigned char *data, size_t size);
    // Closes; a failure throws (the destructor closes quietly).
    void close();

private:
    PositionBlock position_{};
    std::string path_;
    unsigned char key_[BT_MAX_KEY_LENGTH] = {};
    bool open_ = false;
};

// Counts a record file made; the report's total.
void count_file(Practice &practice);

// Dates.
int32_t day(int d, int m, int y);
int32_t last_day_of_month(int month, int year);

// Texts.
std::string fit(const std::string &text, size_t width);

}  // namespace qxabak::sample
