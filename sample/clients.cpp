// Clients and businesses of the sample practice: the client file "QDAT1005.QXL" (identifier ->
// business record number) and the business file "qdat1201.qxl" (name, type, academy flag).
//
// The first clients cover every business type and every chart, so that even a small practice
// has them all; one of them has an identifier with a '/', which extract file names must escape.
// The rest are drawn at random with the mix of a typical practice.
#include "sample_internal.h"

#include "catalogue.h"

#include <algorithm>
#include <cstdio>

namespace qxabak::sample {
namespace {

// Describes one opening client: plan_clients copies its type and academy flag, looks its chart
// code up with chart_index, and takes the identifier as given when it is not null.
struct Opening {
    int type;
    bool academy;
    const char *chart;
    const char *id;               // null: made from the type and the client number
};

// The opening clients, in client-number order.
const Opening OPENING[] = {
    {LIMITED_COMPANY, false, "ELTD", nullptr},
    {PARTNERSHIP, false, "ELTF", nullptr},
    {SOLE_TRADER, false, "STDP", nullptr},
    {OTHER, false, "GENL", nullptr},
    {GROUP, false, "STDC", nullptr},
    {LLP, false, "ELTF", nullptr},
    {INCORPORATED_CHARITY, false, "ICHA", nullptr},
    {UNINCORPORATED_CHARITY, false, "UCHA", nullptr},
    {INCORPORATED_CHARITY_GROUP, false, "ICHA", nullptr},
    {UNINCORPORATED_CHARITY_GROUP, false, "UCHA", nullptr},
    {INCORPORATED_CHARITY, true, "ACAD", nullptr},
    {LIMITED_COMPANY, false, "XLTD", "AB/C"},
    {GROUP, false, "ELTD", nullptr},
    {SOLE_TRADER, false, "ELTF", nullptr},
    {PARTNERSHIP, false, "STDP", nullptr},
};

// Weights of the business types among the other clients (per thousand).
const struct {
    // The weights need not add up to any fixed figure, because draw_type sums them itself; as
    // listed they come to 1000.
    int type;
    int weight;
} TYPE_MIX[] = {
    {LIMITED_COMPANY, 320}, {PARTNERSHIP, 120}, {SOLE_TRADER, 220}, {OTHER, 50},
    {GROUP, 60},            {LLP, 60},          {INCORPORATED_CHARITY, 70}, {UNINCORPORATED_CHARITY, 50},
    {INCORPORATED_CHARITY_GROUP, 25}, {UNINCORPORATED_CHARITY_GROUP, 25},
};

// The charts a business of a type may keep its data on.
std::vector<std::string> charts_for(int type, bool academy) {
    // Each code returned must be a chart that plan_charts lists, or chart_index throws
    // SampleError. "ELTD" is listed twice for limited companies, so it fills two of the five
    // places a pick can land on. Unincorporated charities, their groups and any other type fall to
    // the default and always get "UCHA".
    switch (type) {
    case LIMITED_COMPANY: return {"ELTD", "STDC", "ELTD", "XLTD", "GENL"};
    case GROUP: return {"ELTD", "STDC"};
    case PARTNERSHIP:
    case LLP: return {"ELTF", "STDP", "ELTF"};
    case SOLE_TRADER: return {"ELTF", "STDP", "GENL"};
    case OTHER: return {"STDP", "GENL", "ELTF"};
    case INCORPORATED_CHARITY:
    case INCORPORATED_CHARITY_GROUP: return {academy ? "ACAD" : "ICHA"};
    default: return {"UCHA"};
    }
}

// Gives the three-letter start of a made identifier; plan_clients adds the client number as four
// digits, so the client at index 16 of type LIMITED_COMPANY becomes "LTD0017".
const char *id_prefix(int type, bool academy) {
    switch (type) {
    case LIMITED_COMPANY: return "LTD";
    case PARTNERSHIP: return "PTN";
    case SOLE_TRADER: return "SOL";
    case OTHER: return "OTH";
    case GROUP: return "GRP";
    case LLP: return "LLP";
    case INCORPORATED_CHARITY: return academy ? "ACA" : "ICH";
    case UNINCORPORATED_CHARITY: return "UCH";
    case INCORPORATED_CHARITY_GROUP: return academy ? "ACG" : "ICG";
    default: return "UCG";
    }
}

// Name pools for business_name; a new entry only widens the choice, since the picks take the whole
// vector.
const std::vector<std::string> SURNAMES = {
    "Abbott", "Baxter", "Carter", "Dawson", "Ellis", "Fletcher", "Gibson", "Harper", "Irving", "Jennings",
    "Kendall", "Lawson", "Marsh", "Norris", "Osborne", "Parker", "Quinn", "Rowe", "Sutton", "Turner",
    "Underwood", "Vaughan", "Walsh", "Yates", "Ashworth", "Bradley", "Chapman", "Doyle", "Fowler", "Grant"};
const std::vector<std::string> PLACES = {
    "Ashford", "Bramley", "Castleton", "Dunmore", "Eastwick", "Fairfield", "Glenholme", "Hartley", "Kingsmead",
    "Longbridge", "Millbrook", "Northgate", "Oakham", "Redcliffe", "Stanmore", "Westbury"};
const std::vector<std::string> TRADES = {
    "Joinery", "Engineering", "Plumbing", "Logistics", "Software", "Bakery", "Printing", "Motors", "Garden Services",
    "Electrical", "Design", "Catering", "Building", "Textiles", "Consulting"};
const std::vector<std::string> FORENAMES = {"James", "Sarah", "David", "Emma", "Peter", "Helen", "Robert", "Claire",
                                            "Mark", "Joanne", "Paul", "Rachel", "Simon", "Karen", "Andrew", "Louise"};
const std::vector<std::string> CAUSES = {"Hospice", "Youth", "Heritage", "Wildlife", "Community", "Arts",
                                         "Education", "Rescue", "Music", "Almshouse"};
const std::vector<std::string> SOCIETIES = {"Cricket Club", "Residents Association", "Rowing Club", "Allotment Society",
                                            "Golf Club", "Chamber of Trade"};

// The surname and place are drawn before the switch for every type, even types whose name uses
// neither, so each call takes those two draws first.
std::string business_name(int type, bool academy, Random &random) {
    const std::string &surname = random.pick(SURNAMES);
    const std::string &place = random.pick(PLACES);
    switch (type) {
    case LIMITED_COMPANY: return random.chance(50) ? surname + " " + random.pick(TRADES) + " Ltd" : place + " " + random.pick(TRADES) + " Limited";
    case PARTNERSHIP: return random.chance(50) ? surname + " & " + random.pick(SURNAMES) : surname + " " + random.pick(SURNAMES) + " & Co";
    case SOLE_TRADER: return random.pick(FORENAMES) + " " + surname + " " + random.pick(TRADES);
    case OTHER: return place + " " + random.pick(SOCIETIES);
    case GROUP: return surname + " Group Holdings";
    case LLP: return surname + " " + random.pick(SURNAMES) + " LLP";
    case INCORPORATED_CHARITY: return academy ? place + " Academy Trust" : place + " " + random.pick(CAUSES) + " Trust Ltd";
    case UNINCORPORATED_CHARITY: return place + " " + random.pick(CAUSES) + " Fund";
    case INCORPORATED_CHARITY_GROUP: return academy ? place + " Multi Academy Trust" : place + " " + random.pick(CAUSES) + " Foundation";
    default: return place + " " + random.pick(CAUSES) + " Charities";
    }
}

// Walks the weights cumulatively. Example with the total of 1000: a roll of 450 passes limited
// companies (320, leaving 130) and partnerships (120, leaving 10), and 10 is below 220, so the
// result is SOLE_TRADER.
int draw_type(Random &random) {
    int total = 0;
    for (const auto &entry : TYPE_MIX) total += entry.weight;
    int roll = random.below(total);
    for (const auto &entry : TYPE_MIX) {
        if (roll < entry.weight) return entry.type;
        roll -= entry.weight;
    }
    // Reached only if the roll is not below the total.
    return LIMITED_COMPANY;
}

// Post-file codes: three characters of digits and capital letters, unique over the practice.
std::string post_code(int number) {
    // Builds the number in base 36, last character first. Example: 100 gives 100 % 36 = 28 ('S'),
    // then 2 ('2'), then 0 ('0'), so "02S". Three places hold 46656 codes; higher places of the
    // number are dropped.
    static const char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string code(3, '0');
    for (int i = 2; i >= 0; --i) {
        code[size_t(i)] = digits[number % 36];
        number /= 36;
    }
    return code;
}

}  // namespace

// Must run after plan_charts, because chart_index searches practice.charts. A new Random is made
// for each client from the seed, the clients stream and the client index.
void plan_clients(Practice &practice) {
    const int count = practice.sizes.clients;
    practice.clients.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        Random random(practice.sizes.seed, STREAM_CLIENTS, uint64_t(i));
        ClientPlan client;
        client.index = i;
        // Business record numbers run from 1 in plan order; write_charts sorts its links by them
        // and write_clients keys the business file by them.
        client.recno = i + 1;
        std::string chart;
        const char *fixed_id = nullptr;
        // The opening table is used only for as many clients as the size asks for; later clients
        // draw their type, academy flag and chart.
        if (size_t(i) < std::size(OPENING)) {
            client.type = OPENING[i].type;
            client.academy = OPENING[i].academy;
            chart = OPENING[i].chart;
            fixed_id = OPENING[i].id;
        } else {
            client.type = draw_type(random);
            // Only incorporated charities and their groups can be academies, at chance(35).
            client.academy = (client.type == INCORPORATED_CHARITY || client.type == INCORPORATED_CHARITY_GROUP) &&
                             random.chance(35);
            chart = random.pick(charts_for(client.type, client.academy));
        }
        if (fixed_id) {
            client.id = fixed_id;
        } else {
            char id[16];
            // "%04d" pads to at least four digits, and the 16-byte buffer holds a three-letter
            // prefix plus any int.
            std::snprintf(id, sizeof id, "%s%04d", id_prefix(client.type, client.academy), i + 1);
            client.id = id;
        }
        // The client with a fixed identifier also gets a fixed name, so business_name is not
        // called and no name draws are made for it. Names are fitted to 40 characters for the
        // 41-byte business name field.
        client.name = fit(fixed_id ? std::string("AB/C Trading Limited") : business_name(client.type, client.academy, random), 40);
        // Three clients in four are selected for bulk extract.
        client.flags = i % 4 == 3 ? 0u : 1u;
        client.chart = chart_index(practice, chart);
        client.post_code = post_code(i + 1);
        practice.clients.push_back(client);
        ++practice.report.clients_by_type[client.type];
        if (client.academy) ++practice.report.academies;
    }
    practice.report.clients = count;
}

void write_clients(Practice &practice) {
    RecordBuilder record;
    {
        // Key order: the identifier.
        std::vector<const ClientPlan *> by_id;
        for (const ClientPlan &client : practice.clients) by_id.push_back(&client);
        // Sorts by plain string comparison, so "AB/C" comes before "ACA0011" ('B' is below 'C').
        std::sort(by_id.begin(), by_id.end(), [](const ClientPlan *a, const ClientPlan *b) { return a->id < b->id; });
        RecordFile file(practice.data_folder, "QDAT1005.QXL");
        for (const ClientPlan *client : by_id) {
            record.reset(CLIENT_RECORD_SIZE);
            record.text(CLIENT_ID, CLIENT_KEY_SIZE, client->id);
            record.i32(CLIENT_BUSINESS_RECNO, client->recno);
            record.i32(CLIENT_FLAGS, int32_t(client->flags));
            file.insert(record);
        }
        file.close();
        count_file(practice);
    }
    // The business file is written in the clients' vector order, which is recno order because
    // recno is index + 1.
    RecordFile file(practice.data_folder, "QDAT1201.QXL");
    for (const ClientPlan &client : practice.clients) {
        record.reset(BUSINESS_RECORD_SIZE);
        record.i32(BUSINESS_RECNO, client.recno);
        record.text(BUSINESS_NAME, 41, client.name);
        record.i16(BUSINESS_TYPE, int16_t(client.type));
        record.byte(BUSINESS_ACADEMY, client.academy ? 1 : 0);
        file.insert(record);
    }
    file.close();
    count_file(practice);
}

}  // namespace qxabak::sample
