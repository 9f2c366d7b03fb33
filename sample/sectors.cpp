// Sectors of the sample practice: "QDAT3009.QXL", one record per sector, keyed by sector type,
// owner kind, business record number and sector number, its values in long-tag items in the
// order the sectors library packs them. The charity and academy clients get every sector type
// (funds, activities, grants, material funds, grant categories, branches, enterprises); clients
// on the company and firms sector charts get branches and enterprises. The first sector of each
// type carries notes of more than 256 characters.
#include "sample_sectors.h"

#include "sample_internal.h"

#include "catalogue.h"
#include "layout_people.h"
#include "sectors.h"

#include <algorithm>
#include <tuple>

namespace qxabak::sample {
namespace {

// The random stream of the sectors (a part number no other part uses).
constexpr uint64_t STREAM_SECTORS = 0x5EC7;
// Every sector made here is written with this one owner kind, so the sort in write_sectors can
// leave the owner kind out of its comparison.
constexpr uint8_t OWNER_BUSINESS = 4;

// The name lists are indexed by sector number minus one, so each list must be at least as long as
// the most sectors of its type: five funds for up to five, four activities for up to four, three
// categories for up to three, and four branches and four enterprises for at most three and two.
const std::vector<std::string> FUNDS = {"General Fund", "Restricted Building Fund", "Endowment Fund",
                                        "Youth Projects Fund", "Designated Repairs Fund"};
const std::vector<std::string> ACTIVITIES = {"Charitable activities", "Raising funds", "Shop trading",
                                             "Investment management"};
const std::vector<std::string> GRANTORS = {"National Lottery Community Fund", "Arts Council", "County Council",
                                           "Education and Skills Funding Agency", "Heritage Trust"};
const std::vector<std::string> CATEGORIES = {"Capital", "Revenue", "Devolved Formula Capital"};
const std::vector<std::string> BRANCHES = {"Head Office", "North Branch", "South Branch", "Coastal Branch"};
const std::vector<std::string> ENTERPRISES = {"Charity Shop", "Cafe", "Consultancy", "Holiday Lets"};
// Notes are built by running through these sentences from a random start and wrapping round; each
// ends in a space so that joined sentences read as one text.
const std::vector<std::string> SENTENCES = {
    "Held for the purposes set out in the governing document. ",
    "Reviewed by the trustees at each meeting and reported in the annual accounts. ",
    "Income and expenditure are analysed separately from the unrestricted funds. ",
    "Any balance at the end of the project returns to the general fund with the donor's consent. ",
    "Transfers need the approval of the finance committee. "};

// The key is kept beside the record bytes so that write_sectors can order the sectors without
// reading the records back.
struct Sector {
    int32_t type = 0;
    int32_t business = 0;
    int32_t number = 0;
    RecordBuilder record;
};

// Notes: the sentences in turn, up to `size` characters.
std::string notes_text(Random &random, size_t size) {
    std::string text;
    // The start sentence is drawn even when size is 0, so every call takes one number from the
    // stream and later draws do not shift with the notes length; whole sentences are appended
    // until the text reaches size, and the last one is then cut.
    for (size_t i = size_t(random.below(int(SENTENCES.size()))); text.size() < size; ++i)
        text += SENTENCES[i % SENTENCES.size()];
    return text.substr(0, size);
}

// A text that is empty after fit gets no item at all, so an empty code, name or notes leaves its
// tag out of the record rather than writing an item of length zero.
void text_item(RecordBuilder &record, uint32_t tag, const std::string &text, size_t limit) {
    const std::string value = fit(text, limit);
    if (!value.empty()) record.long_item(tag, value.data(), uint16_t(value.size()));
}

// Starts a sector with its key and the items every type carries.
Sector &start_sector(std::vector<Sector> &sectors, int32_t type, int32_t business, int32_t number,
                     const std::string &code, const std::string &name, Random &random) {
    // The returned reference points into the vector and is valid only until the next emplace_back,
    // so each planner adds its items and calls end_long before it starts the next sector.
    Sector &sector = sectors.emplace_back();
    sector.type = type;
    sector.business = business;
    sector.number = number;
    RecordBuilder &record = sector.record;
    record.reset(SECTOR_ITEMS);
    // The key fields are written in place at their fixed offsets after the reset; the long-tag
    // items are appended after them.
    record.i32(SECTOR_TYPE, type);
    record.byte(SECTOR_OWNER_KIND, OWNER_BUSINESS);
    record.i32(SECTOR_BUSINESS_RECNO, business);
    record.i32(SECTOR_NUMBER, number);
    text_item(record, SECTOR_TAG_CODE, code, SECTOR_CODE_SIZE - 1);
    text_item(record, SECTOR_TAG_NAME, name, SECTOR_NAME_SIZE - 1);
    // Sector 1 of each type gets notes of 260 to SECTOR_NOTES_SIZE minus one characters, so its
    // notes item is longer than 256 bytes; the others get 0 to 120 characters, and a draw of 0
    // leaves the notes item out.
    const size_t notes = number == 1 ? size_t(random.between(260, SECTOR_NOTES_SIZE - 1)) : size_t(random.between(0, 120));
    text_item(record, SECTOR_TAG_NOTES, notes_text(random, notes), SECTOR_NOTES_SIZE - 1);
    // The draws come in a fixed order (notes length, notes start, closed-date chance), so the same
    // seed and client give the same bytes in every run; adding or moving a draw here changes every
    // later sector of that client.
    if (random.chance(10)) record.long_i32(SECTOR_TAG_CLOSED, day(31, 3, 2023));
    return sector;
}

// For example code_of("FND", 3) gives "FND3".
std::string code_of(const char *prefix, int number) { return prefix + std::to_string(number); }

void plan_charity_sectors(const ClientPlan &client, Random &random, std::vector<Sector> &sectors) {
    const int funds = random.between(2, 5);
    for (int n = 1; n <= funds; ++n) {
        Sector &s = start_sector(sectors, SECTOR_FUND, client.recno, n, code_of("FND", n), FUNDS[size_t(n - 1)], random);
        // Fund 1 always takes kind 1 and later funds kind 2 or 3, so each charity has exactly one
        // fund of kind 1.
        s.record.long_i32(SECTOR_TAG_FUND_KIND, n == 1 ? 1 : random.between(2, 3));
        s.record.end_long();
    }
    const int activities = random.between(2, 4);
    for (int n = 1; n <= activities; ++n) {
        Sector &s = start_sector(sectors, SECTOR_ACTIVITY, client.recno, n, code_of("ACT", n), ACTIVITIES[size_t(n - 1)], random);
        // Activities 1 and 2 take kinds 1 and 2; a third or fourth activity takes kind 3.
        s.record.long_i32(SECTOR_TAG_ACTIVITY_KIND, n <= 2 ? n : 3);
        s.record.end_long();
    }
    const int categories = random.between(1, 3);
    for (int n = 1; n <= categories; ++n) {
        Sector &s = start_sector(sectors, SECTOR_GRANT_CATEGORY, client.recno, n, code_of("GC", n), CATEGORIES[size_t(n - 1)], random);
        text_item(s.record, SECTOR_TAG_FUNDING_BODY, random.pick(GRANTORS), SECTOR_NAME_SIZE - 1);
        s.record.end_long();
    }
    const int grants = random.between(1, 3);
    for (int n = 1; n <= grants; ++n) {
        // The grantor is drawn before start_sector, so the sector's name and its grantor item name
        // the same body.
        const std::string &grantor = random.pick(GRANTORS);
        Sector &s = start_sector(sectors, SECTOR_GRANT, client.recno, n, code_of("GRT", n), grantor + " grant", random);
        text_item(s.record, SECTOR_TAG_GRANTOR, grantor, SECTOR_NAME_SIZE - 1);
        // The amount is 500 times 2 to 400, that is 1000 to 200000 in steps of 500; the category
        // is one of the grant categories made above, numbered 1 to categories.
        s.record.long_double(SECTOR_TAG_AMOUNT, 500.0 * random.between(2, 400));
        s.record.long_i32(SECTOR_TAG_CATEGORY, random.between(1, categories));
        s.record.end_long();
    }
    const int materials = random.between(1, 2);
    for (int n = 1; n <= materials; ++n) {
        // The fund number is drawn from 1 to funds, so each material fund points at a fund sector
        // of the same client and takes its name, e.g. fund 2 gives "Restricted Building Fund
        // (material)".
        const int fund = random.between(1, funds);
        Sector &s = start_sector(sectors, SECTOR_MATERIAL_FUND, client.recno, n, code_of("MAT", n),
                                 FUNDS[size_t(fund - 1)] + " (material)", random);
        s.record.long_i32(SECTOR_TAG_FUND_NUMBER, fund);
        s.record.end_long();
    }
}

void plan_branches(const ClientPlan &client, Random &random, std::vector<Sector> &sectors) {
    const int branches = random.between(1, 3);
    for (int n = 1; n <= branches; ++n) {
        Sector &s = start_sector(sectors, SECTOR_BRANCH, client.recno, n, code_of("BR", n), BRANCHES[size_t(n - 1)], random);
        text_item(s.record, SECTOR_TAG_REGION, n == 1 ? "Head office region" : "Regional", SECTOR_NAME_SIZE - 1);
        s.record.end_long();
    }
}

void plan_enterprises(const ClientPlan &client, Random &random, std::vector<Sector> &sectors) {
    const int enterprises = random.between(1, 2);
    for (int n = 1; n <= enterprises; ++n) {
        Sector &s = start_sector(sectors, SECTOR_ENTERPRISE, client.recno, n, code_of("ENT", n),
                                 ENTERPRISES[size_t(n - 1)], random);
        // Enterprise n is given trade n.
        s.record.long_i32(SECTOR_TAG_TRADE, n);
        s.record.end_long();
    }
}

// Matching the base code too makes a chart built on ELTD or ELTF count as that chart.
bool on_chart(const ChartPlan &chart, const char *code) { return chart.code == code || chart.base_code == code; }

bool is_charity_type(int type) {
    return type == INCORPORATED_CHARITY || type == UNINCORPORATED_CHARITY || type == INCORPORATED_CHARITY_GROUP ||
           type == UNINCORPORATED_CHARITY_GROUP;
}

}  // namespace

void write_sectors(Practice &practice) {
    std::vector<Sector> sectors;
    for (const ClientPlan &client : practice.clients) {
        // One stream per client, from the run's seed, the sectors stream and the client's index,
        // so a client's sectors do not depend on how many numbers earlier clients drew.
        Random random(practice.sizes.seed, STREAM_SECTORS, uint64_t(client.index));
        const ChartPlan &chart = practice.chart_of(client);
        // Clients of the four charity types get every sector type; the chart checks decide only
        // for the other clients, and a client on neither chart gets no sectors.
        if (is_charity_type(client.type)) {
            plan_charity_sectors(client, random, sectors);
            plan_branches(client, random, sectors);
            plan_enterprises(client, random, sectors);
        } else if (on_chart(chart, "ELTD")) {
            plan_branches(client, random, sectors);
        } else if (on_chart(chart, "ELTF")) {
            plan_enterprises(client, random, sectors);
        }
    }
    // Key order: type, owner kind (always a business here), business, sector number.
    std::sort(sectors.begin(), sectors.end(), [](const Sector &a, const Sector &b) {
        // Type comes first, so the funds of all clients precede all their activities, and so on.
        return std::tie(a.type, a.business, a.number) < std::tie(b.type, b.business, b.number);
    });
    RecordFile file(practice.data_folder, SECTORS_FILE_NAME);
    for (Sector &sector : sectors) {
        // The length is checked before the record is inserted; a throw here leaves the file open
        // for the RecordFile destructor to close.
        if (sector.record.size() > size_t(SECTOR_MAX_RECORD))
            throw SampleError("a sector record of " + std::to_string(sector.record.size()) + " bytes is too long");
        file.insert(sector.record);
    }
    file.close();
    // The file is counted only after close has succeeded.
    count_file(practice);
}

}  // namespace qxabak::sample
