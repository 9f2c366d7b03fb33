// Practice data of the sample practice beside the post files, for the clients of each business
// type as that type has it:
//
//   "QDAT1203.qxl": the business-tax record (kind 4), the tax shares of each period (kind 8) and
//       the fixed-asset defaults (kind 7) of businesses other than groups; the client dates
//       (kind 6, items 405, 412 and 413) of every business;
//   "qdat1204.qxl", "qdat1205.qxl": tax data and tax notes (kinds 2 and 3) of each period of
//       businesses other than groups;
//   "QCHSxxxx": specific descriptions of every business on its chart: accounts, group
//       descriptions in the chart's description sets, aliases, rounding accounts and, other than
//       for groups, BT groups;
//   "QCHFxxxx", "qdat3101.qxl": depreciation policies and the asset records of each period of
//       businesses other than groups;
//   "QDAT3013.qxl", "QDAT3014.qxl": support costs and basis of allocation of charities and
//       academies.
//
// Long notes make items of 256 bytes and more in the files whose items carry 16-bit lengths.
#include "sample_practice_data.h"

#include "catalogue.h"
#include "layout_allocation.h"
#include "layout_assets.h"
#include "layout_practice.h"

#include <algorithm>
#include <array>
#include <tuple>

namespace qxabak::sample {
namespace {

// Random streams of this part, one per file.
enum PracticeStream : uint64_t {
    // Each stream number seeds a Random together with the practice seed and the client index. Each
    // file of this part therefore draws its own sequence for each client, and adding or removing
    // draws in one writer leaves the values of the other writers as they were.
    STREAM_CLIENT_DATA = 101,
    STREAM_TAX_DATA = 102,
    STREAM_TAX_NOTES = 103,
    STREAM_DESCRIPTIONS = 104,
    STREAM_POLICIES = 105,
    STREAM_ASSETS = 106,
    STREAM_ALLOCATION = 107,
};

using Bytes = std::vector<unsigned char>;

// A record and the key its file orders it by.
template <typename Key>
struct Keyed {
    // Compared with operator<, which for std::tuple and std::array is lexicographic, element by
    // element. The tuple's first element decides first.
    Key key;
    Bytes bytes;
};

template <typename Key>
void add(std::vector<Keyed<Key>> &records, const Key &key, RecordBuilder &record) {
    // The bytes are copied out of the builder, because every caller resets and reuses the same
    // RecordBuilder for its next record.
    records.push_back({key, Bytes(record.data(), record.data() + record.size())});
}

template <typename Key>
void write_in_key_order(Practice &practice, const std::string &name, std::vector<Keyed<Key>> &records) {
    // Records are planned client by client, but each file wants key order, so they are sorted
    // before any insert. stable_sort keeps records with equal keys in the order they were added.
    std::stable_sort(records.begin(), records.end(), [](const Keyed<Key> &a, const Keyed<Key> &b) { return a.key < b.key; });
    RecordFile file(practice.data_folder, name);
    for (Keyed<Key> &record : records) file.insert(record.bytes.data(), record.bytes.size());
    // The file is closed before count_file, the same order every writer in these files uses, so
    // count_file is called once for each file written.
    file.close();
    count_file(practice);
}

// ---- items ------------------------------------------------------------------------------------------

void long_text(RecordBuilder &record, uint32_t tag, const std::string &text) {
    // Long items carry a 16-bit length, so the note texts of 256 bytes and more that short items
    // cannot hold go through here.
    record.long_item(tag, text.data(), uint16_t(text.size()));
}

void short_text(RecordBuilder &record, uint16_t tag, const std::string &text) {
    // Short items carry an 8-bit length, so the text is passed through fit with 255 first and its
    // size then fits head[2].
    const std::string data = fit(text, 255);
    unsigned char head[3];
    // The head is the 16-bit tag followed by one length byte. The text bytes come straight after
    // it, with no terminator.
    put_i16(head, int16_t(tag));
    head[2] = uint8_t(data.size());
    record.append(head, sizeof head);
    record.append(reinterpret_cast<const unsigned char *>(data.data()), data.size());
}

// A one-byte value is written as a short text item of length 1. For example, method 2 becomes the
// tag, the length 1 and the byte 2.
void short_byte(RecordBuilder &record, uint16_t tag, uint8_t value) { short_text(record, tag, std::string(1, char(value))); }

// A note of about `length` characters made of the sentences given.
std::string long_note(const std::vector<std::string> &sentences, size_t length, Random &random) {
    // Whole sentences are appended, each followed by a space, until the text reaches `length`.
    // substr then cuts it to exactly `length`, so a request for 300 gives 300 characters, usually
    // ending mid-sentence.
    std::string text;
    while (text.size() < length) text += random.pick(sentences) + " ";
    return text.substr(0, length);
}

// The sentences drawn for notes, tax-data texts and long group descriptions. Each is well under
// 255 characters, so short_text keeps a single sentence whole.
const std::vector<std::string> NOTE_SENTENCES = {
    "Figures agreed with the client's records.", "Capital allowances claimed in full.",
    "Loss brought forward from the previous period.", "Director's loan account cleared after the year end.",
    "Stock valued at the lower of cost and net realisable value.", "Enquiry window closes twelve months after filing.",
    "Private use adjustment of one fifth on the motor expenses.", "Payments on account reduced on the claim made.",
};

// Groups have no business tax. This test excludes them from the business-tax record, defaults and
// shares, tax data, tax notes, BT groups, policies and assets.
bool has_business_tax(const ClientPlan &client) { return !is_group_type(client.type); }
// An inclusive range test over the type values: a client counts here only when its type lies
// between the two constants.
bool is_charity(const ClientPlan &client) { return client.type >= INCORPORATED_CHARITY && client.type <= UNINCORPORATED_CHARITY_GROUP; }

// ---- "QDAT1203.qxl" ---------------------------------------------------------------------------------

// Items of the practice-database records.
constexpr uint32_t TAX_TAG_REFERENCE = 1;
constexpr uint32_t TAX_TAG_DISTRICT = 2;
constexpr uint32_t TAX_TAG_NOTES = 3;
// Tag numbers are local to each record kind, which is why the same small numbers recur across the
// tax, defaults and share records.
constexpr uint32_t DEFAULTS_TAG_METHOD = 1;
constexpr uint32_t DEFAULTS_TAG_RATE = 2;
constexpr uint32_t DEFAULTS_TAG_THRESHOLD = 3;
constexpr uint32_t SHARE_TAG_NAME = 1;
constexpr uint32_t SHARE_TAG_SHARE = 2;

using ClientDataKey = std::tuple<int32_t, int32_t, int32_t, int32_t>;

// Writes the four key fields into the record. Callers pass the same four values to add, so the
// sort order matches the keys stored inside the records.
void start_client_data(RecordBuilder &record, const ClientPlan &client, int32_t kind, int32_t period, int32_t sequence) {
    record.reset(CLIENT_DATA_ITEMS);
    record.i32(CLIENT_DATA_RECNO, client.recno);
    record.i32(CLIENT_DATA_KIND, kind);
    record.i32(CLIENT_DATA_PERIOD, period);
    record.i32(CLIENT_DATA_SEQUENCE, sequence);
}

void plan_client_data(const Practice &practice, const ClientPlan &client, std::vector<Keyed<ClientDataKey>> &out) {
    Random random(practice.sizes.seed, STREAM_CLIENT_DATA, uint64_t(client.index));
    RecordBuilder record;
    if (has_business_tax(client)) {
        start_client_data(record, client, CLIENT_DATA_BUSINESS_TAX, 0, 0);
        // The * and % bind before +, so the reference is 1000000000 plus (recno * 7919) %
        // 900000000. For recno 3 that is 23757, giving 1000023757.
        long_text(record, TAX_TAG_REFERENCE, std::to_string(1000000000 + client.recno * 7919 % 900000000));
        // The district is drawn for every business with business tax, before the note test, so the
        // draw comes at the same place in the stream on both branches.
        long_text(record, TAX_TAG_DISTRICT, random.pick(std::vector<std::string>{"North", "South", "East", "West"}));
        // Every third business keeps a long note: an item of more than 256 bytes.
        if (client.index % 3 == 0) long_text(record, TAX_TAG_NOTES, long_note(NOTE_SENTENCES, size_t(random.between(300, 900)), random));
        record.end_long();
        add(out, {client.recno, CLIENT_DATA_BUSINESS_TAX, 0, 0}, record);
    }
    // A client without periods gets no dates record, since front() and back() below need at least
    // one period.
    if (!client.periods.empty()) {
        // The client dates: the start of the business, and two dates after the latest period.
        const int32_t latest = client.periods.back().end;
        start_client_data(record, client, CLIENT_DATA_DATES, 0, 0);
        // The first date falls 0 to 2000 days before the first period starts. The others fall 60
        // to 120 and 200 to 270 days after the latest end, so a latest end of 100000 gives
        // 100060–100120 and 100200–100270.
        record.long_i32(CLIENT_DATES_TAG_FIRST, client.periods.front().start - random.between(0, 2000));
        record.long_i32(CLIENT_DATES_TAG_SECOND, latest + random.between(60, 120));
        record.long_i32(CLIENT_DATES_TAG_THIRD, latest + random.between(200, 270));
        record.end_long();
        add(out, {client.recno, CLIENT_DATA_DATES, 0, 0}, record);
    }
    // Groups stop here, so they get the dates record but no business tax, defaults or shares.
    if (!has_business_tax(client)) return;
    start_client_data(record, client, CLIENT_DATA_ASSET_DEFAULTS, 0, 0);
    // Method 1 to 3, a rate from 0.10 to 0.25 in steps of 0.05, and a threshold from 100 to 1000
    // in hundreds.
    record.long_i32(DEFAULTS_TAG_METHOD, random.between(1, 3));
    record.long_double(DEFAULTS_TAG_RATE, 0.05 * random.between(2, 5));
    record.long_i32(DEFAULTS_TAG_THRESHOLD, 100 * random.between(1, 10));
    record.end_long();
    add(out, {client.recno, CLIENT_DATA_ASSET_DEFAULTS, 0, 0}, record);
    // Tax shares: one per partner of a firm, one for any other business.
    const int shares = is_partnership_type(client.type) ? random.between(2, 4) : 1;
    for (const PeriodPlan &period : client.periods) {
        for (int32_t share = 1; share <= shares; ++share) {
            start_client_data(record, client, CLIENT_DATA_TAX_SHARES, period.id, share);
            long_text(record, SHARE_TAG_NAME, "Share " + std::to_string(share));
            // Shares are equal fractions of 1: with 3 partners each record holds 1/3. The period
            // id and share number complete the key.
            record.long_double(SHARE_TAG_SHARE, 1.0 / shares);
            record.end_long();
            add(out, {client.recno, CLIENT_DATA_TAX_SHARES, period.id, share}, record);
        }
    }
}

void write_client_data(Practice &practice) {
    std::vector<Keyed<ClientDataKey>> records;
    // Records of every client go into one vector and are written as one sorted file.
    for (const ClientPlan &client : practice.clients) plan_client_data(practice, client, records);
    write_in_key_order(practice, "QDAT1203.QXL", records);
}

// ---- "qdat1204.qxl" and "qdat1205.qxl" -----------------------------------------------------------------

constexpr uint16_t TAX_DATA_TAG_AMOUNT = 1;
constexpr uint16_t TAX_DATA_TAG_TEXT = 2;
constexpr uint32_t NOTE_TAG_TITLE = 1;
constexpr uint32_t NOTE_TAG_TEXT = 2;
constexpr uint16_t SHORT_NOTE_TAG_TEXT = 1;
// Every note uses subfield 1, so the second key element never separates notes in this file.
constexpr int16_t NOTE_SUBFIELD = 1;

using TaxDataKey = std::tuple<int32_t, int16_t, int32_t>;
using TaxNoteKey = std::tuple<int16_t, int16_t, int32_t, int16_t>;

void write_tax_data(Practice &practice) {
    std::vector<Keyed<TaxDataKey>> records;
    RecordBuilder record;
    for (const ClientPlan &client : practice.clients) {
        if (!has_business_tax(client)) continue;
        Random random(practice.sizes.seed, STREAM_TAX_DATA, uint64_t(client.index));
        for (const PeriodPlan &period : client.periods) {
            // Each period gets 2 to 6 fields, numbered from 1. Each field is one record keyed by
            // period id and field number, with the trade id 0.
            const int fields = random.between(2, 6);
            for (int16_t field = 1; field <= fields; ++field) {
                record.reset(TAX_DATA_ITEMS);
                record.i32(TAX_DATA_PERIOD, period.id);
                record.i16(TAX_DATA_FIELD, field);
                record.i32(TAX_DATA_TRADE_ID, 0);
                // The amount runs from 0 to 5000000 as a short 32-bit item. About 30 in 100
                // records also get a sentence of text.
                record.short_i32(TAX_DATA_TAG_AMOUNT, random.between(0, 5000000));
                if (random.chance(30)) short_text(record, TAX_DATA_TAG_TEXT, random.pick(NOTE_SENTENCES));
                record.end_short();
                // The key's third element is 0, matching the trade id written into the record.
                add(records, {period.id, field, 0}, record);
            }
        }
    }
    write_in_key_order(practice, "QDAT1204.QXL", records);
}

void write_tax_notes(Practice &practice) {
    std::vector<Keyed<TaxNoteKey>> records;
    RecordBuilder record;
    // Writes the four key fields that long and short notes share. It captures the builder by
    // reference, so the caller appends the note's items to the same record afterwards.
    auto start = [&](int16_t kind, int32_t period, int16_t number) {
        record.reset(TAX_NOTE_ITEMS);
        record.i16(TAX_NOTE_TYPE, kind);
        record.i16(TAX_NOTE_SUBFIELD, NOTE_SUBFIELD);
        record.i32(TAX_NOTE_PERIOD, period);
        record.i16(TAX_NOTE_NUMBER, number);
    };
    for (const ClientPlan &client : practice.clients) {
        if (!has_business_tax(client)) continue;
        Random random(practice.sizes.seed, STREAM_TAX_NOTES, uint64_t(client.index));
        for (const PeriodPlan &period : client.periods) {
            // Notes with long texts (items of more than 256 bytes); short notes in some periods.
            const int long_notes = random.between(1, 2);
            for (int16_t number = 1; number <= long_notes; ++number) {
                // Long notes have kind 2 and texts of 80 to 1200 characters. Those over 255 are
                // the items only the long format can hold.
                start(2, period.id, number);
                long_text(record, NOTE_TAG_TITLE, "Computation note " + std::to_string(number));
                long_text(record, NOTE_TAG_TEXT, long_note(NOTE_SENTENCES, size_t(random.between(80, 1200)), random));
                record.end_long();
                add(records, {int16_t(2), NOTE_SUBFIELD, period.id, number}, record);
            }
            // 0 to 2 short notes per period. Their numbers restart at 1, and the kind, the first
            // key element, keeps them apart from the long notes of the same period.
            const int short_notes = random.between(0, 2);
            for (int16_t number = 1; number <= short_notes; ++number) {
                start(TAX_NOTE_SHORT_TAG_TYPE, period.id, number);
                short_text(record, SHORT_NOTE_TAG_TEXT, random.pick(NOTE_SENTENCES));
                record.end_short();
                add(records, {TAX_NOTE_SHORT_TAG_TYPE, NOTE_SUBFIELD, period.id, number}, record);
            }
        }
    }
    write_in_key_order(practice, "QDAT1205.QXL", records);
}

// ---- "QCHSxxxx" -----------------------------------------------------------------------------------------

// Items naming the business in each kind of record, and the texts.
constexpr uint32_t ACCOUNT_TAG_BUSINESS = 1;
constexpr uint32_t ACCOUNT_TAG_TEXT = 2;
constexpr uint32_t GROUP_TAG_BUSINESS = 100;
constexpr uint32_t GROUP_TAG_NUMBER = 101;
constexpr uint32_t GROUP_TAG_TEXT = 102;
constexpr uint32_t ALIAS_TAG_BUSINESS = 200;
constexpr uint32_t ALIAS_TAG_CODE = 201;
constexpr uint32_t ALIAS_TAG_TEXT = 202;
// A rounding record holds one 8-byte item under this tag: the business recno, then 9000 plus the
// type, so type 8 gives 9008.
constexpr uint32_t ROUNDING_TAG_BUSINESS = 799;
constexpr uint32_t BT_TAG_TEXT = 1;
constexpr uint32_t TYPE_ACCOUNTS = 1;
constexpr uint32_t TYPE_ALIASES = 3;
constexpr uint32_t BT_GROUP_TYPES[] = {4, 46};
// The types are walked in the listed order, with one chance(70) draw each, so reordering this
// array changes which types a given seed produces.
constexpr uint32_t ROUNDING_TYPES[] = {8, 35, 18, 22, 45};

using DescriptionKey = std::tuple<uint32_t, int32_t, std::array<unsigned char, 8>>;

const std::vector<std::string> ACCOUNT_TEXTS = {"Sales - trade", "Sales - online", "Purchases", "Wages and salaries",
                                                "Rent and rates", "Motor expenses", "Bank charges", "Sundry income"};
const std::vector<std::string> GROUP_TEXTS = {"Turnover", "Cost of sales", "Administrative expenses", "Other income",
                                              "Fixed assets", "Current assets", "Creditors", "Reserves"};

// Starts a record of a type for a business with a key value of two numbers (or a text).
void start_description(RecordBuilder &record, uint32_t type, int32_t business, const std::array<unsigned char, 8> &value) {
    record.reset(DESCRIPTION_ITEMS);
    record.i32(DESCRIPTION_TYPE, int32_t(type));
    record.i32(DESCRIPTION_RECNO, business);
    // The eight key-value bytes are written one by one into consecutive positions starting at
    // DESCRIPTION_KEY_VALUE.
    for (size_t i = 0; i < value.size(); ++i) record.byte(DESCRIPTION_KEY_VALUE + i, value[i]);
}

std::array<unsigned char, 8> numbers(int32_t first, int32_t second) {
    std::array<unsigned char, 8> value{};
    put_i32(value.data(), first);
    // The two numbers are packed with put_i32, the first into bytes 0–3 and the second into bytes
    // 4–7. The key then compares them byte by byte as an array.
    put_i32(value.data() + 4, second);
    return value;
}

void plan_descriptions(const Practice &practice, const ClientPlan &client, std::vector<Keyed<DescriptionKey>> &out) {
    Random random(practice.sizes.seed, STREAM_DESCRIPTIONS, uint64_t(client.index));
    // The chart's settings list the description-set record types, and each type gets three groups
    // below.
    const ChartDescriptionSettings sets = chart_description_settings(practice.chart_of(client).code);
    RecordBuilder record;
    auto keep = [&](uint32_t type, const std::array<unsigned char, 8> &value) { add(out, {type, client.recno, value}, record); };

    const int accounts = random.between(2, 5);
    for (int a = 0; a < accounts; ++a) {
        // Each account gets its own hundred, so the keys stay distinct. For example, a = 2 with a
        // draw of 3 gives 4230. The second number is 1 to 3 in about a quarter of accounts,
        // otherwise 0.
        const auto value = numbers(4000 + 100 * a + 10 * random.below(10), random.chance(25) ? random.between(1, 3) : 0);
        start_description(record, TYPE_ACCOUNTS, client.recno, value);
        record.long_i32(ACCOUNT_TAG_BUSINESS, client.recno);
        // The client id is appended in brackets, so each business's account texts differ from
        // those of other businesses.
        long_text(record, ACCOUNT_TAG_TEXT, random.pick(ACCOUNT_TEXTS) + " (" + client.id + ")");
        record.end_long();
        keep(TYPE_ACCOUNTS, value);
    }
    for (const uint32_t type : sets.set_record_types) {
        for (int32_t group = 1; group <= 3; ++group) {
            // The group number mixes the group with the type modulo 7. For type 12, group 2 gives
            // 20 + 5 = 25.
            const int32_t number = group * 10 + int32_t(type % 7);
            const auto value = numbers(number, 0);
            start_description(record, type, client.recno, value);
            record.long_i32(GROUP_TAG_BUSINESS, client.recno);
            record.long_i32(GROUP_TAG_NUMBER, number);
            // The first group of each set carries a long description.
            const std::string text = group == 1 ? long_note(NOTE_SENTENCES, size_t(random.between(260, 700)), random)
                                                : random.pick(GROUP_TEXTS);
            long_text(record, GROUP_TAG_TEXT, text);
            record.end_long();
            keep(type, value);
        }
    }
    const int aliases = random.between(1, 2);
    for (int a = 0; a < aliases; ++a) {
        // The first letter is 'A' + a, so two aliases start with A and B and their keys differ.
        // The second letter is drawn from A to Z.
        const std::string code = std::string(1, char('A' + a)) + char('A' + random.below(26));
        std::array<unsigned char, 8> value{};
        // The two code bytes go to the start of the key value, and the remaining six stay zero.
        std::copy(code.begin(), code.end(), value.begin());
        start_description(record, TYPE_ALIASES, client.recno, value);
        record.long_i32(ALIAS_TAG_BUSINESS, client.recno);
        // The code item is padded with NUL bytes to four bytes, as is the text item below: a
        // letter, "x", then two NULs.
        long_text(record, ALIAS_TAG_CODE, code + std::string(4 - code.size(), '\0'));
        long_text(record, ALIAS_TAG_TEXT, std::string(1, char('a' + random.below(26))) + "x" + std::string(2, '\0'));
        record.end_long();
        keep(TYPE_ALIASES, value);
    }
    for (const uint32_t type : ROUNDING_TYPES) {
        if (!random.chance(70)) continue;
        // Every rounding record of a business has the same key value, so only the type separates
        // them in the key.
        start_description(record, type, client.recno, numbers(0, 0));
        unsigned char data[8];
        put_i32(data, client.recno);
        put_i32(data + 4, 9000 + int32_t(type));
        record.long_item(ROUNDING_TAG_BUSINESS, data, sizeof data);
        record.end_long();
        keep(type, numbers(0, 0));
    }
    if (!has_business_tax(client)) return;
    for (const uint32_t type : BT_GROUP_TYPES) {
        // Each BT group type gets 1 to 3 groups, numbered from 1.
        const int groups = random.between(1, 3);
        for (int32_t number = 1; number <= groups; ++number) {
            start_description(record, type, client.recno, numbers(number, 0));
            long_text(record, BT_TAG_TEXT, "BT group " + std::to_string(number));
            record.end_long();
            keep(type, numbers(number, 0));
        }
    }
}

void write_descriptions(Practice &practice) {
    // One description file per chart, gathering the clients whose chart index equals c. A chart
    // with no records gets no file.
    for (size_t c = 0; c < practice.charts.size(); ++c) {
        std::vector<Keyed<DescriptionKey>> records;
        for (const ClientPlan &client : practice.clients)
            if (client.chart == c) plan_descriptions(practice, client, records);
        if (!records.empty()) write_in_key_order(practice, "QCHS" + practice.charts[c].code + ".QXL", records);
    }
}

// ---- "QCHFxxxx" and "qdat3101.qxl" -------------------------------------------------------------------

constexpr uint16_t POLICY_TAG_METHOD = 1;
constexpr uint16_t POLICY_TAG_RATE = 2;
constexpr uint16_t POLICY_TAG_TEXT = 3;
constexpr uint16_t ASSET_TAG_TEXT = 1;
constexpr uint16_t ASSET_TAG_COST = 2;
constexpr uint16_t ASSET_TAG_ACQUIRED = 3;
constexpr uint16_t ASSET_TAG_DEPRECIATION = 4;

using PolicyKey = std::tuple<int32_t, int32_t, int32_t, int32_t, int32_t, int32_t>;
using AssetKey = std::tuple<std::string, int32_t, int32_t, int32_t>;

const std::vector<std::string> ASSET_TEXTS = {"Delivery van", "Office furniture", "Computer equipment", "Machinery",
                                              "Shop fittings", "Motor car", "Leasehold improvements", "Tools"};

// The asset groups of a business: group numbers, or account numbers from analysis level 2.
std::vector<int32_t> asset_groups(const Practice &practice, const ClientPlan &client) {
    // Both lists hold three groups. Policies and assets both call this function, so every asset's
    // group has policies in its chart's policy file.
    if (practice.chart_of(client).analysis_level >= 2) return {20100, 20200, 20300};
    return {10, 20, 30};
}

void write_policies(Practice &practice) {
    for (size_t c = 0; c < practice.charts.size(); ++c) {
        std::vector<Keyed<PolicyKey>> records;
        RecordBuilder record;
        for (const ClientPlan &client : practice.clients) {
            if (client.chart != c || !has_business_tax(client)) continue;
            Random random(practice.sizes.seed, STREAM_POLICIES, uint64_t(client.index));
            for (const int32_t group : asset_groups(practice, client)) {
                // Each group gets 1 or 2 policies. The text follows the policy number (1 "Straight
                // line", 2 "Reducing balance"), not the drawn method byte.
                const int policies = random.between(1, 2);
                for (int32_t policy = 1; policy <= policies; ++policy) {
                    record.reset(POLICY_ITEMS);
                    record.i32(POLICY_BUSINESS_RECNO, client.recno);
                    record.i32(POLICY_GROUP, group);
                    record.i32(POLICY_NUMBER, policy);
                    record.short_i32(POLICY_TAG_TRADE_ID, 0);
                    short_byte(record, POLICY_TAG_METHOD, uint8_t(random.between(1, 2)));
                    // The rate runs from 1000 to 3000 in steps of 500.
                    record.short_i32(POLICY_TAG_RATE, 500 * random.between(2, 6));
                    short_text(record, POLICY_TAG_TEXT, policy == 1 ? "Straight line" : "Reducing balance");
                    record.end_short();
                    // The first, fourth and fifth key elements stay 0, so records sort by
                    // business, then group, then policy number.
                    add(records, {0, client.recno, group, 0, 0, policy}, record);
                }
            }
        }
        // A chart whose clients are all groups gets no policy file, as no records are planned for
        // it.
        if (!records.empty()) write_in_key_order(practice, "QCHF" + practice.charts[c].code + ".QXL", records);
    }
}

void write_assets(Practice &practice) {
    // The assets of all charts share one file. The key starts with the chart code text, then
    // period id, group and asset number.
    std::vector<Keyed<AssetKey>> records;
    RecordBuilder record;
    for (const ClientPlan &client : practice.clients) {
        if (!has_business_tax(client)) continue;
        Random random(practice.sizes.seed, STREAM_ASSETS, uint64_t(client.index));
        const std::string &chart = practice.chart_of(client).code;
        const std::vector<int32_t> groups = asset_groups(practice, client);
        for (const PeriodPlan &period : client.periods) {
            const int assets = random.between(1, 4);
            for (int32_t asset = 1; asset <= assets; ++asset) {
                // Several assets of a period may share a group. The asset number, counted per
                // period, keeps their keys apart.
                const int32_t group = random.pick(groups);
                record.reset(ASSET_ITEMS);
                record.text(ASSET_CHART, 5, chart);
                record.i32(ASSET_PERIOD, period.id);
                record.i32(ASSET_GROUP, group);
                record.i32(ASSET_NUMBER, asset);
                short_text(record, ASSET_TAG_TEXT, random.pick(ASSET_TEXTS));
                // Cost runs from 20000 to 5000000 in hundreds, the acquisition date falls inside
                // the period inclusive, and depreciation runs from 1000 to 500000.
                record.short_i32(ASSET_TAG_COST, 100 * random.between(200, 50000));
                record.short_i32(ASSET_TAG_ACQUIRED, random.between(period.start, period.end));
                record.short_i32(ASSET_TAG_DEPRECIATION, 100 * random.between(10, 5000));
                record.end_short();
                add(records, {chart, period.id, group, asset}, record);
            }
        }
    }
    write_in_key_order(practice, "QDAT3101.QXL", records);
}

// ---- "QDAT3013.qxl" and "QDAT3014.qxl" -------------------------------------------------------------

using AllocationKey = std::tuple<int32_t, uint8_t, int32_t, int32_t, int32_t, int32_t>;

const std::vector<std::string> SUPPORT_GROUPS = {"Governance costs", "Finance and administration", "Premises",
                                                 "Human resources"};
const std::vector<std::string> ACTIVITIES = {"Charitable activities", "Raising funds", "Trading activities"};

// Writes all six key fields in key order. Callers pass the same tuple to add, so the stored fields
// and the sort key agree.
void start_allocation(RecordBuilder &record, const AllocationKey &key) {
    record.reset(ALLOCATION_ITEMS);
    record.i32(ALLOCATION_RECORD_TYPE, std::get<0>(key));
    record.byte(ALLOCATION_OWNER_KIND, std::get<1>(key));
    record.i32(ALLOCATION_BUSINESS_RECNO, std::get<2>(key));
    record.i32(ALLOCATION_FIELD1, std::get<3>(key));
    record.i32(ALLOCATION_FIELD2, std::get<4>(key));
    record.i32(ALLOCATION_FIELD3, std::get<5>(key));
}

void write_allocation(Practice &practice) {
    std::vector<Keyed<AllocationKey>> support_costs, allocation;
    RecordBuilder record;
    for (const ClientPlan &client : practice.clients) {
        if (!is_charity(client)) continue;
        Random random(practice.sizes.seed, STREAM_ALLOCATION, uint64_t(client.index));
        // 2 to 4 support-cost groups. SUPPORT_GROUPS has four names, so group - 1 stays inside it.
        const int groups = random.between(2, 4);
        for (int32_t group = 1; group <= groups; ++group) {
            const AllocationKey key{SUPPORT_COST_GROUP, OWNER_KIND_BUSINESS, client.recno, group, 0, 0};
            start_allocation(record, key);
            long_text(record, ALLOCATION_TAG_NAME, SUPPORT_GROUPS[size_t(group - 1)]);
            record.end_long();
            add(support_costs, key, record);
            const int accounts = random.between(1, 3);
            for (int32_t account = 1; account <= accounts; ++account) {
                const AllocationKey detail{SUPPORT_COST_ACCOUNT, OWNER_KIND_BUSINESS, client.recno, group, account, 0};
                start_allocation(record, detail);
                // Each support-cost account number joins the group and the account: group 2,
                // account 3 gives 7023.
                record.long_i32(ALLOCATION_TAG_ACCOUNT, 7000 + 10 * group + account);
                // The amounts fall with the account number: 100, then 50, then about 33.33.
                record.long_double(ALLOCATION_TAG_AMOUNT, 100.0 / account);
                record.end_long();
                add(support_costs, detail, record);
            }
        }
        // One ratio per activity, three in all. Each has one detail record with field 1 set to the
        // ratio and field 2 set to 1.
        for (int32_t ratio = 1; ratio <= int32_t(ACTIVITIES.size()); ++ratio) {
            const AllocationKey key{ALLOCATION_RATIO, OWNER_KIND_BUSINESS, client.recno, ratio, 0, 0};
            start_allocation(record, key);
            long_text(record, ALLOCATION_TAG_NAME, ACTIVITIES[size_t(ratio - 1)]);
            record.long_double(ALLOCATION_TAG_AMOUNT, double(random.between(5, 60)));
            record.end_long();
            add(allocation, key, record);
            const AllocationKey detail{ALLOCATION_DETAIL, OWNER_KIND_BUSINESS, client.recno, ratio, 1, 0};
            start_allocation(record, detail);
            record.long_i32(ALLOCATION_TAG_ACCOUNT, 5000 + ratio);
            record.long_double(ALLOCATION_TAG_AMOUNT, double(random.between(1, 100)));
            record.end_long();
            add(allocation, detail, record);
        }
    }
    // Support costs and basis of allocation are gathered separately, then each is sorted and
    // written as its own file.
    write_in_key_order(practice, "QDAT3013.QXL", support_costs);
    write_in_key_order(practice, "QDAT3014.QXL", allocation);
}

}  // namespace

// Each writer seeds its own streams from the practice seed, its stream number and the client
// index, so none depends on draws made by another.
void write_practice_data(Practice &practice) {
    write_client_data(practice);
    write_tax_data(practice);
    write_tax_notes(practice);
    write_descriptions(practice);
    write_policies(practice);
    write_assets(practice);
    write_allocation(practice);
}

}  // namespace qxabak::sample
