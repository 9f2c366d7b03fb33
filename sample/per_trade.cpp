// Per-trade records of the sample practice, for every client that is not a group:
// - "qdat1325.qxl": one to three leased cars per client (car record numbers from the cars'
//   record-number counter), a car record in each account period it was held, each naming one of
//   the client's trades; some clients also have a record of another type (a bare key);
// - "qdat1350.qxl": per account period the business-tax records of types 5, 10, 15 and 99 (type
//   10 with a 256-byte block of amounts, type 99 with blocks of 768 and 512 bytes), one record per
//   trade of types 65, 215 and 251 (the trade id in the key), type-101 sources with type-102
//   records copying them (kind "C") or not ("L", "A"), and a random choice of the other types;
// - "QDAT1327.QXL": building allowances of types 1 to 5 in the account periods, a few with no
//   period (record number 0).
// The business-tax items follow the layouts of the module's field tables; every record is written
// in key order.
#include "sample_per_trade.h"

#include "sample_interop.h"
#include "sample_internal.h"

#include "layout_trade_tax.h"
#include "catalogue.h"
#include "layout_people.h"
#include "layout_trade.h"

#include <algorithm>
#include <cstring>

namespace qxabak::sample {
namespace {

// The random streams of the per-trade records (part numbers no other part uses).
constexpr uint64_t STREAM_CARS = 0x7EAD0;
constexpr uint64_t STREAM_ALLOWANCES = 0x7EAD1;
constexpr uint64_t STREAM_COPIED_AMOUNTS = 0x7EAD2;
constexpr uint64_t STREAM_TAX_TYPES = 0x7EB00;   // + the record type

const std::vector<std::string> CARS = {"Volvo XC90 B5 Plus", "Audi A6 Avant 40 TFSI", "BMW 530e M Sport",
                                       "Mercedes-Benz E220d AMG Line", "Tesla Model S Long Range",
                                       "Range Rover Sport D300", "Jaguar XF R-Dynamic"};
const std::vector<std::string> DESCRIPTIONS = {"Trading income", "Capital allowances", "Losses brought forward",
                                               "Balancing charges", "Disallowable expenses", "Plant and machinery pool",
                                               "Adjustment for overlap relief", "Property income"};
const std::vector<std::string> BUILDINGS = {"Unit 4 Riverside Industrial Estate", "Warehouse at Station Road",
                                            "Shop premises, 12 High Street", "Office suite, Mill House",
                                            "Workshop extension"};

// The ids of the client's trades, as the sample's multiple-trade data numbers them (a record
// that names a trade needs one: 0, no trade, when the client has none).
std::vector<int32_t> trade_ids(const ClientPlan &client) {
    std::vector<int32_t> ids = sample_trade_ids(client);
    if (ids.empty()) ids.push_back(0);
    return ids;
}

// A record with the key it is sorted by (every key field compared as an unsigned number).
struct KeyedRecord {
    std::vector<uint32_t> key;
    RecordBuilder record;
};

// Inserts a group of records in key order; the groups come in key order themselves.
void insert_sorted(RecordFile &file, std::vector<KeyedRecord> &records) {
    std::sort(records.begin(), records.end(), [](const KeyedRecord &a, const KeyedRecord &b) { return a.key < b.key; });
    for (KeyedRecord &r : records) file.insert(r.record);
    records.clear();
}

// Builds the items of a field set as the record manager packs them: one item per field that is
// not empty (text up to its NUL, other fields unless all zero), then the terminator.
void append_items(RecordBuilder &record, const std::vector<FieldRow> &rows, const std::vector<unsigned char> &fields) {
    for (const FieldRow &row : rows) {
        const unsigned char *data = fields.data() + row.offset;
        size_t length = row.length;
        if (row.type == 4)
            length = strnlen(reinterpret_cast<const char *>(data), row.length);
        else if (std::all_of(data, data + row.length, [](unsigned char b) { return b == 0; }))
            length = 0;
        if (length > 0) record.long_item(row.tag, data, uint16_t(length));
    }
    record.end_long();
}

void put_text(std::vector<unsigned char> &fields, const FieldRow &row, const std::string &text) {
    const size_t n = std::min(text.size(), size_t(row.length) - 1);
    std::memset(&fields[row.offset], 0, row.length);
    std::memcpy(&fields[row.offset], text.data(), n);
}

// Amounts in pounds and pence.
double amount(Random &random, int pounds) { return random.between(0, pounds * 100) / 100.0; }

// ---- leased cars ---------------------------------------------------------------------------------------------

std::vector<FieldRow> car_rows() { return std::vector<FieldRow>(std::begin(CAR_FIELDS), std::end(CAR_FIELDS)); }

void add_car_record(std::vector<KeyedRecord> &records, const ClientPlan &client, const PeriodPlan &period,
                    int32_t car, const std::string &model, int32_t trade, Random &random) {
    std::vector<unsigned char> fields(CAR_FIELD_SET_SIZE, 0);
    const std::vector<FieldRow> rows = car_rows();
    put_text(fields, rows[0], model);
    put_i32(&fields[100], random.between(28000, 95000));              // list price
    put_i32(&fields[104], random.between(0, 180));                    // CO2 emissions, g/km
    put_double_le(&fields[108], amount(random, 12000));               // lease rentals
    put_double_le(&fields[116], amount(random, 3000));                // disallowed part
    put_double_le(&fields[124], amount(random, 800));                 // private use
    put_i32(&fields[132], random.between(1, 12));                     // months in use
    for (int month = 0; month < 16; ++month) put_double_le(&fields[148 + 8 * month], amount(random, 1200));
    put_i32(&fields[276], period.start);                              // lease started
    if (random.chance(30)) put_i32(&fields[280], period.end);         // lease ended
    put_i32(&fields[CAR_FIELD_TRADE_ID], trade);

    KeyedRecord &r = records.emplace_back();
    r.key = {uint32_t(CAR_TYPE_CAR), uint32_t(client.recno), uint32_t(period.id), 0u, uint32_t(car)};
    r.record.reset(CAR_KEY_SIZE);
    r.record.i16(CAR_RECORD_TYPE, CAR_TYPE_CAR);
    r.record.i32(CAR_BUSINESS_RECNO, client.recno);
    r.record.i32(CAR_PERIOD, period.id);
    r.record.i32(CAR_NUMBER, car);
    append_items(r.record, rows, fields);
}

// The client's car records into `records`, its record of another type into `others`.
void plan_cars(std::vector<KeyedRecord> &records, std::vector<KeyedRecord> &others, const ClientPlan &client,
               Random &random) {
    if (client.periods.empty()) return;
    const std::vector<int32_t> trades = trade_ids(client);
    const int cars = random.between(1, 3);
    for (int c = 0; c < cars; ++c) {
        int32_t car = 0;
        if (Alloc_Recno_mast010(CAR_COUNTER, &car) <= 0)
            throw SampleError("cannot draw a car record number from the record-number counters");
        const std::string model = random.pick(CARS);
        const int32_t trade = random.pick(trades);
        const size_t first = size_t(random.below(int(client.periods.size())));
        for (size_t p = first; p < client.periods.size(); ++p)
            add_car_record(records, client, client.periods[p], car, model, trade, random);
    }
    // A record of another type: its key only.
    if (random.chance(25)) {
        KeyedRecord &r = others.emplace_back();
        const int32_t period = client.periods.back().id;
        r.key = {2u, uint32_t(client.recno), uint32_t(period), 0u, 0u};
        r.record.reset(CAR_KEY_SIZE);
        r.record.i16(CAR_RECORD_TYPE, 2);
        r.record.i32(CAR_BUSINESS_RECNO, client.recno);
        r.record.i32(CAR_PERIOD, period);
    }
}

// ---- business-tax records --------------------------------------------------------------------------------

std::vector<FieldRow> tax_rows(int type) {
    std::vector<FieldRow> rows;
    ForEachTradeTaxField(*FindTradeTaxLayout(type), [&rows](const FieldRow &row) { rows.push_back(row); });
    return rows;
}

// Fills a field set: texts for text fields, small numbers for the narrow fields, a reference for
// 4-byte fields and amounts for 8-byte fields and the blocks of amounts. With `sparse`, only part
// of the fields.
std::vector<unsigned char> tax_fields(int type, Random &random, bool sparse) {
    std::vector<unsigned char> fields(size_t(TradeTaxLayoutSize(*FindTradeTaxLayout(type))), 0);
    for (const FieldRow &row : tax_rows(type)) {
        if (sparse && random.chance(40)) continue;
        unsigned char *p = &fields[row.offset];
        if (row.type == 4) {
            std::string text = random.pick(DESCRIPTIONS);
            while (row.length > 200 && text.size() < size_t(row.length) - 1) text += "; " + random.pick(DESCRIPTIONS);
            put_text(fields, row, text);
        } else if (row.length < 4) {
            p[0] = uint8_t(random.between(1, 9));
        } else if (row.length == 4) {
            put_i32(p, random.between(1, 5000));
        } else {
            for (uint16_t at = 0; at + 8 <= row.length; at += 8) put_double_le(p + at, amount(random, 250000));
        }
    }
    return fields;
}

void add_tax_record(std::vector<KeyedRecord> &records, int type, const ClientPlan &client, int32_t period,
                    int32_t ctap, int32_t sub, const std::vector<unsigned char> *fields) {
    KeyedRecord &r = records.emplace_back();
    r.key = {uint32_t(type), uint32_t(client.recno), uint32_t(period), uint32_t(ctap), uint32_t(sub)};
    r.record.reset(TRADE_TAX_KEY_SIZE);
    r.record.i16(TRADE_TAX_RECORD_TYPE, int16_t(type));
    r.record.i32(TRADE_TAX_BUSINESS_RECNO, client.recno);
    r.record.i32(TRADE_TAX_PERIOD, period);
    r.record.i32(TRADE_TAX_CTAP_ID, ctap);
    r.record.i32(TRADE_TAX_SUBNUMBER, sub);
    if (fields) append_items(r.record, tax_rows(type), *fields);
}

// How many type-101 sources (each copied by a type-102 record) a client has in a period: both
// types draw it from the same stream.
int copied_sources(const Practice &practice, const ClientPlan &client, size_t period) {
    Random random(practice.sizes.seed, STREAM_COPIED_AMOUNTS, uint64_t(client.index) * 64 + period);
    return random.between(1, 2);
}

// Type-101 sources, or the type-102 records that refer to them.
void plan_copied_amounts(std::vector<KeyedRecord> &records, int type, const ClientPlan &client,
                         const PeriodPlan &period, int sources, Random &random) {
    for (int32_t s = 1; s <= sources; ++s) {
        const int32_t identifier = period.id * 10 + s;
        std::vector<unsigned char> fields = tax_fields(type, random, false);
        if (type == 101) {
            put_i32(&fields[TRADE_TAX_101_IDENTIFIER], identifier);
        } else {
            static const char *const KINDS[] = {"C", "L", "A"};
            const char *kind = KINDS[random.below(3)];
            std::memset(&fields[TRADE_TAX_102_KIND], 0, 256);
            std::memcpy(&fields[TRADE_TAX_102_KIND], kind, 1);
            put_i32(&fields[TRADE_TAX_102_SOURCE], kind[0] == 'C' ? identifier : 0);
        }
        add_tax_record(records, type, client, period.id, 0, s, &fields);
    }
}

// The client's records of one type in one of its periods. Each type draws from a stream of its
// own, so that the file can be written type after type.
void plan_tax_type(std::vector<KeyedRecord> &records, const Practice &practice, int type, const ClientPlan &client,
                   size_t p) {
    const PeriodPlan &period = client.periods[p];
    Random random(practice.sizes.seed, STREAM_TAX_TYPES + uint64_t(type), uint64_t(client.index) * 64 + p);
    switch (type) {
    case 5:
    case 10:
    case 15:
    case 99: {
        const std::vector<unsigned char> fields = tax_fields(type, random, type != 10);
        add_tax_record(records, type, client, period.id, 0, 0, &fields);
        break;
    }
    case 65:
    case 215:
    case 251:
        for (const int32_t trade : trade_ids(client)) {
            const std::vector<unsigned char> fields = tax_fields(type, random, true);
            add_tax_record(records, type, client, period.id, 0, trade, &fields);
        }
        break;
    case 101:
    case 102:
        plan_copied_amounts(records, type, client, period, copied_sources(practice, client, p), random);
        break;
    default:
        if (random.chance(35)) {
            const std::vector<unsigned char> fields = tax_fields(type, random, true);
            add_tax_record(records, type, client, period.id, random.between(0, 2), 0, &fields);
        }
    }
}

// ---- building allowances ---------------------------------------------------------------------------------

// The allowance fields filled: a record with every field filled would not fit its 280 bytes.
constexpr uint32_t ALLOWANCE_TAGS_FILLED[] = {101, 102, 103, 106, 107, 109, 110, 201, 202, 203, 301, 401};

void plan_allowances(std::vector<KeyedRecord> &records, const ClientPlan &client, Random &random) {
    const int allowances = random.between(0, 4);
    for (int32_t n = 1; n <= allowances; ++n) {
        const int32_t type = random.between(1, 5);
        const int32_t period = random.chance(20) || client.periods.empty() ? 0 : random.pick(client.periods).id;
        std::vector<unsigned char> fields(ALLOWANCE_FIELD_SET_SIZE, 0);
        const std::vector<FieldRow> rows(std::begin(ALLOWANCE_FIELDS), std::end(ALLOWANCE_FIELDS));
        for (const FieldRow &row : rows) {
            if (std::find(std::begin(ALLOWANCE_TAGS_FILLED), std::end(ALLOWANCE_TAGS_FILLED), row.tag) ==
                std::end(ALLOWANCE_TAGS_FILLED))
                continue;
            unsigned char *p = &fields[row.offset];
            if (row.type == 4) put_text(fields, row, random.pick(BUILDINGS));
            else if (row.length == 1) p[0] = uint8_t(random.between(1, 3));
            else if (row.length == 4) put_i32(p, row.tag == 103 && !client.periods.empty() ? client.periods.front().start : random.between(1, 100));
            else put_double_le(p, amount(random, 400000));
        }
        KeyedRecord &r = records.emplace_back();
        r.key = {uint32_t(client.recno), uint32_t(type), uint32_t(n), 0u, uint32_t(period), 0u};
        r.record.reset(ALLOWANCE_KEY_SIZE);
        r.record.i32(ALLOWANCE_BUSINESS_RECNO, client.recno);
        r.record.i32(ALLOWANCE_TYPE, type);
        r.record.i32(ALLOWANCE_FIELD1, n);
        r.record.i32(ALLOWANCE_PERIOD, period);
        append_items(r.record, rows, fields);
    }
}

}  // namespace

void write_per_trade(Practice &practice) {
    std::vector<KeyedRecord> group, others;
    {
        RecordFile file(practice.data_folder, "QDAT1325.QXL");
        for (const ClientPlan &client : practice.clients) {
            if (is_group_type(client.type)) continue;
            Random random(practice.sizes.seed, STREAM_CARS, uint64_t(client.index));
            plan_cars(group, others, client, random);
            insert_sorted(file, group);
        }
        insert_sorted(file, others);
        file.close();
        count_file(practice);
    }
    {
        RecordFile file(practice.data_folder, "QDAT1350.QXL");
        for (const TradeTaxType &t : TRADE_TAX_TYPES) {
            for (const ClientPlan &client : practice.clients) {
                if (is_group_type(client.type)) continue;
                for (size_t p = 0; p < client.periods.size(); ++p) plan_tax_type(group, practice, t.type, client, p);
                insert_sorted(file, group);
            }
        }
        file.close();
        count_file(practice);
    }
    RecordFile file(practice.data_folder, "QDAT1327.QXL");
    for (const ClientPlan &client : practice.clients) {
        if (is_group_type(client.type)) continue;
        Random random(practice.sizes.seed, STREAM_ALLOWANCES, uint64_t(client.index));
        plan_allowances(group, client, random);
        insert_sorted(file, group);
    }
    file.close();
    count_file(practice);
}

}  // namespace qxabak::sample
