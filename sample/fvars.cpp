// F variables of the sample practice, written straight into the financial-variable library's
// files: the values "QDAT3005.QXL" (per account period: a few client-related values, the trading
// name among them, and a few ordinary ones of every type; memos of a few hundred to a couple of
// thousand bytes), the dictionary "QDAT3006.QXL" and the bridges "QDAT3007.QXL".
#include "sample_fvars.h"

#include "fvar.h"
#include "layout_fvar.h"

#include <cstring>

namespace qxabak::sample {
namespace {

// Stream number for the F-variable draws; together with the seed and client index it makes each
// client's Random in write_values.
constexpr uint64_t STREAM_FVARS = 5;

// One dictionary entry. VARIABLES must stay in number order, because write_dictionary inserts them
// as listed.
struct Variable {
    uint32_t number;
    FVAR_REFERENCE_TYPE reference;
    FVAR_TYPE type;
    const char *name;
};

// In number order (the dictionary's key order).
const Variable VARIABLES[] = {
    {100, FVAR_REFERENCE_ENTERED, FVAR_TYPE_AMOUNT, "Turnover"},
    {110, FVAR_REFERENCE_ENTERED, FVAR_TYPE_INTEGER, "Average number of employees"},
    {120, FVAR_REFERENCE_ENTERED, FVAR_TYPE_DATE, "Date the accounts were approved"},
    {130, FVAR_REFERENCE_CALCULATED, FVAR_TYPE_FLAG, "Audit exemption claimed"},
    {140, FVAR_REFERENCE_ENTERED, FVAR_TYPE_MEMO, "Note to the accounts"},
    {150, FVAR_REFERENCE_ENTERED, FVAR_TYPE_TEXT, "Name of the auditor"},
    {2101, FVAR_REFERENCE_ENTERED, FVAR_TYPE_TEXT, "Accountant's report wording"},
    {3105, FVAR_REFERENCE_CALCULATED, FVAR_TYPE_INTEGER, "Number of trades"},
    {21001, FVAR_REFERENCE_CLIENT, FVAR_TYPE_TEXT, "Trading as"},
    {21010, FVAR_REFERENCE_CLIENT, FVAR_TYPE_MEMO, "Principal activity"},
    {21020, FVAR_REFERENCE_CLIENT, FVAR_TYPE_TEXT, "Registered office"},
};

// Bridges in key order (version, from-number).
const struct {
    // Each bridge maps an old variable number to a new one; the values written here use only 3105
    // of the target numbers.
    int32_t version;
    uint32_t from, to;
} BRIDGES[] = {{1, 2100, 2101}, {2, 3100, 3105}};

// Picked with random.below(4) at two places, so that count must change with the array.
const char *const ACTIVITIES[] = {
    "The principal activity of the business in the period was the retail sale of hardware and garden supplies",
    "The business provides bookkeeping, payroll and management consultancy services to small firms",
    "The charity relieves poverty among older people by running day centres and a lunch club",
    "The company designs and manufactures specialist lighting for theatres and concert halls",
};

// Picked with random.below(5), which must match the array's length.
const char *const STREETS[] = {"High Street", "Station Road", "Church Lane", "Mill Way", "Market Square"};

// Four bytes as put_i32 lays them out; used as the data of the integer, date and flag values.
std::string le32(int32_t value) {
    unsigned char b[4];
    put_i32(b, value);
    return std::string(reinterpret_cast<char *>(b), 4);
}

// Copies the double's bit pattern and writes it lowest byte first, whatever the host's byte order.
std::string le_amount(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    std::string out(8, '\0');
    for (int i = 0; i < 8; ++i) out[size_t(i)] = char(uint8_t(bits >> (8 * i)));
    return out;
}

// A memo of about `size` bytes made of whole sentences.
std::string memo(const std::string &opening, size_t size, Random &random) {
    // Starts with the opening and a full stop, then adds whole sentences until the size is
    // reached, so the text can pass the size by up to one sentence. The final cut to
    // FVAR_MAX_DATA_LENGTH can end the text mid-sentence.
    std::string text = opening + ".";
    while (text.size() < size) {
        text += " " + std::string(ACTIVITIES[random.below(4)]) + " (note " + std::to_string(random.between(1, 40)) + ").";
    }
    return text.substr(0, FVAR_MAX_DATA_LENGTH);
}

struct SampleValue {
    uint32_t number;
    FVAR_REFERENCE_TYPE reference;
    FVAR_TYPE type;
    std::string data;
};

// Linear search; an unknown number throws SampleError, so every value must use a number listed in
// VARIABLES.
const Variable &variable(uint32_t number) {
    for (const Variable &v : VARIABLES)
        if (v.number == number) return v;
    throw SampleError("no sample F variable " + std::to_string(number));
}

// Reference and type are taken from the dictionary entry, so every value agrees with
// write_dictionary's record for its number.
SampleValue value_of(uint32_t number, std::string data) {
    const Variable &v = variable(number);
    return {number, v.reference, v.type, std::move(data)};
}

// The values of one period, ordinary ones first, each in number order (the values' key order).
std::vector<SampleValue> period_values(const ClientPlan &client, const PeriodPlan &period, size_t index, Random &random) {
    std::vector<SampleValue> values;
    // Whole pounds plus pence: 123456 and a draw of 37 give 123456.37.
    values.push_back(value_of(100, le_amount(double(random.between(20000, 5000000)) + random.below(100) / 100.0)));
    // Businesses that is_partnership_type accepts get an employee count only half the time; all
    // others always get one.
    if (!is_partnership_type(client.type) || random.chance(50))
        values.push_back(value_of(110, le32(random.between(1, 250))));
    // The approval date is period.end plus 30 to 200.
    values.push_back(value_of(120, le32(period.end + random.between(30, 200))));
    values.push_back(value_of(130, le32(random.chance(70) ? 1 : 0)));
    // Only periods at even indexes (0, 2, 4 and so on) get the note memo.
    if (index % 2 == 0) values.push_back(value_of(140, memo("Note for the period", size_t(random.between(200, 2000)), random)));
    if (client.type == LIMITED_COMPANY && random.chance(40))
        values.push_back(value_of(150, "Bright, Lane & Partners LLP"));
    values.push_back(value_of(3105, le32(random.between(1, 3))));

    // The trading name is the client's name with " Trading", fitted to the text limit that the
    // dictionary gives text variables.
    values.push_back(value_of(21001, fit(client.name + " Trading", FVAR_MAX_TEXT_LENGTH)));
    values.push_back(value_of(21010, memo(ACTIVITIES[random.below(4)], size_t(random.between(100, 1500)), random)));
    if (random.chance(60))
        values.push_back(value_of(21020, std::to_string(random.between(1, 199)) + " " + STREETS[random.below(5)]));
    return values;
}

void write_values(Practice &practice) {
    // One Random per client serves all its periods in order, so a period's values depend on the
    // draws made for the client's earlier periods.
    RecordFile file(practice.data_folder, FVAR_VALUES_FILE);
    RecordBuilder record;
    for (const ClientPlan &client : practice.clients) {
        Random random(practice.sizes.seed, STREAM_FVARS, uint64_t(client.index));
        for (size_t p = 0; p < client.periods.size(); ++p) {
            const PeriodPlan &period = client.periods[p];
            for (const SampleValue &v : period_values(client, period, p, random)) {
                record.reset(FVAR_VALUE_FIXED_SIZE);
                record.i32(FVAR_VALUE_PERIOD, period.id);
                // Client-related values are stored under the client kind and all others under the
                // ordinary kind; the reference field also keeps the reference itself.
                record.i16(FVAR_VALUE_KIND, v.reference == FVAR_REFERENCE_CLIENT ? FVAR_KIND_CLIENT : FVAR_KIND_ORDINARY);
                record.i32(FVAR_VALUE_NUMBER, int32_t(v.number));
                record.i32(FVAR_VALUE_TYPE, v.type);
                record.i32(FVAR_VALUE_REFERENCE, v.reference);
                // The length field gives the number of data bytes appended after the fixed part of
                // the record.
                record.i32(FVAR_VALUE_LENGTH, int32_t(v.data.size()));
                record.append(reinterpret_cast<const unsigned char *>(v.data.data()), v.data.size());
                file.insert(record);
            }
        }
    }
    file.close();
    count_file(practice);
}

void write_dictionary(Practice &practice) {
    RecordFile file(practice.data_folder, FVAR_DICTIONARY_FILE);
    RecordBuilder record;
    for (const Variable &v : VARIABLES) {
        record.reset(FVAR_DICT_RECORD_SIZE);
        record.i32(FVAR_DICT_NUMBER, int32_t(v.number));
        record.i32(FVAR_DICT_REFERENCE, v.reference);
        record.i32(FVAR_DICT_TYPE, v.type);
        // Only text variables get a maximum length; every other type records 0.
        record.i32(FVAR_DICT_MAX_LENGTH, int32_t(v.type == FVAR_TYPE_TEXT ? FVAR_MAX_TEXT_LENGTH : 0));
        record.text(FVAR_DICT_NAME, FVAR_DICT_NAME_SIZE, v.name);
        file.insert(record);
    }
    file.close();
    count_file(practice);
}

void write_bridges(Practice &practice) {
    RecordFile file(practice.data_folder, FVAR_BRIDGES_FILE);
    RecordBuilder record;
    for (const auto &b : BRIDGES) {
        record.reset(FVAR_BRIDGE_RECORD_SIZE);
        record.i32(FVAR_BRIDGE_VERSION, b.version);
        record.i32(FVAR_BRIDGE_FROM, int32_t(b.from));
        record.i32(FVAR_BRIDGE_TO, int32_t(b.to));
        file.insert(record);
    }
    file.close();
    count_file(practice);
}

}  // namespace

// Writes the values, dictionary and bridges, each file opened, filled in key order and closed
// before the next.
void write_fvars(Practice &practice) {
    write_values(practice);
    write_dictionary(practice);
    write_bridges(practice);
}

}  // namespace qxabak::sample
