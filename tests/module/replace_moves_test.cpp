// A client's data moved onto another client: one client of the sample practice is replaced from
// another client's extract (same business type, same chart; their businesses have other record
// numbers, account periods and traders), and its own extract afterwards gives back the source's
// data but for what belongs to the client itself: the header, the post file's control-record
// stamp and the account period numbers, which the replace finds by end date. Also the post-file
// code a business without one on the chart is given, and that other clients' files stay whole.
#include "replace_practice_fixture.h"

#include "extract_file_bytes.h"

#include "account_periods.h"
#include "catalogue.h"
#include "client_files.h"
#include "extract.h"
#include "layout_assets.h"
#include "layout_post.h"
#include "layout_practice.h"
#include "layout_trade.h"
#include "replace.h"
#include "replace_steps.h"
#include "replace_stream.h"
#include "section_readers.h"
#include "sectors.h"
#include "verify.h"

#include <fstream>
#include <iterator>
#include <map>
#include <set>

namespace {

using Bytes = std::vector<unsigned char>;

int32_t le32(const unsigned char *p) {
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

// The data offset of a long-tag item of a record (items from `items`), or -1.
int long_item(const Bytes &record, int items, uint32_t tag) {
    size_t at = size_t(items);
    while (at + 6 <= record.size()) {
        const uint32_t t = uint32_t(le32(&record[at]));
        if (t == 0xFFFFFFFFu || t == 0xFFFFFFFEu) break;
        const int length = int16_t(record[at + 4] | record[at + 5] << 8);
        if (length < 0) break;
        if (t == tag && length >= 4 && at + 6 + size_t(length) <= record.size()) return int(at + 6);
        at += 6 + size_t(length);
    }
    return -1;
}

// Where a section's record keeps a trade id: a car record's item 1012, the key field of the
// per-trade business-tax types 65, 215 and 251; -1 elsewhere.
int trade_id_offset(int step, const Bytes &record) {
    if (step == STEP_LEASED_CARS && record.size() >= CAR_KEY_SIZE && get_i16(&record[CAR_RECORD_TYPE]) == CAR_TYPE_CAR)
        return long_item(record, CAR_KEY_SIZE, CAR_TAG_TRADE_ID);
    if (step != STEP_TRADE_TAX || record.size() < TRADE_TAX_KEY_SIZE) return -1;
    const int type = get_i16(&record[TRADE_TAX_RECORD_TYPE]);
    return type == 65 || type == 215 || type == 251 ? TRADE_TAX_SUBNUMBER : -1;
}

// One section as the replace reads it: its records (entries as list -1) and entries' dates, and
// its data decoded unit by unit.
struct Section {
    std::vector<std::pair<int, Bytes>> records;
    std::vector<std::pair<bool, int32_t>> dates;
    std::vector<std::pair<int, int32_t>> groups;   // period groups: list, end date
    std::vector<int32_t> record_ends;               // each record's period group end date (0: none)
    Bytes decoded;
    int64_t count = 0;
};

class Collect : public SectionSink {
public:
    explicit Collect(Section *s) : s_(s) {}
    void Record(int list, unsigned char *record, int length) override {
        s_->records.emplace_back(list, Bytes(record, record + length));
        s_->record_ends.push_back(group_end_);
    }
    void PeriodStart(int list, int32_t end_date) override {
        s_->groups.emplace_back(list, end_date);
        group_end_ = end_date;
    }
    void PeriodEnd(int) override { group_end_ = 0; }
    void Entry(unsigned char *record, int length, bool has_date, int32_t end_date) override {
        s_->records.emplace_back(-1, Bytes(record, record + length));
        s_->record_ends.push_back(0);
        s_->dates.emplace_back(has_date, has_date ? end_date : 0);
    }

private:
    Section *s_;
    int32_t group_end_ = 0;
};

// Every section of a file by its step.
std::map<int, Section> read_extract(const std::string &path) {
    std::map<int, Section> sections;
    VerifyResult layout;
    EXPECT_TRUE(VerifyExtractFile(path.c_str(), ReplaceTarget{}, &layout)) << path << ": " << layout.reason;
    const Bytes file = ReadFileBytes(path);
    ReplaceInput in;
    in.handle = OpenExtractFile(0, path.c_str());
    EXPECT_GE(in.handle, 0);
    if (in.handle < 0) return sections;
    in.file_length = int64_t(file.size());
    EXPECT_EQ(ReadExtractHeader(in.handle, EXTRACT_FIRST_VOLUME), 0);
    in.version = g_extract.header.version;
    bool group = false;
    for (const SectionSummary &summary : layout.sections) {
        const char *title = ReadSectionTitle(in.handle);
        EXPECT_NE(title, nullptr);
        if (!title) break;
        in.section = TitleFileName(title);
        if (summary.step == STEP_POST_FILE) group = in.section.size() >= 8 && in.section[7] == 'G';
        Section &s = sections[summary.step];
        EXPECT_TRUE(s.records.empty()) << "one section per step: " << in.section;
        Collect sink(&s);
        EXPECT_TRUE(ReadSection(in, summary.step, group, sink)) << in.reason;
        s.decoded = DecodeSection(file, summary);
        s.count = summary.records;
    }
    CloseExtractFile(0, in.handle);
    return sections;
}

bool is_code_character(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'); }

}  // namespace

class ReplaceMovesTest : public ReplacePracticeTest {
protected:
    // Enough clients that a business type has several clients on one chart.
    qxabak::sample::Sizes practice_sizes() const override {
        qxabak::sample::Sizes sizes = ExtractPracticeTest::practice_sizes();
        sizes.clients = 30;
        return sizes;
    }
    std::string chart_of(const std::string &client) {
        select(client);
        return g_client.chart_code;
    }
    // Two clients whose businesses are of one type and whose data is on one chart; the type
    // is not a group type, so the pair has a "P" file with entries.
    bool pick_pair(std::string *source, std::string *target) {
        for (const auto &a : clients())
            for (const auto &b : clients()) {
                if (a.id >= b.id || a.business_recno == b.business_recno) continue;
                qx::catalogue::Business ba, bb;
                if (!qx::catalogue::read_business(data.path(), a.business_recno, &ba) ||
                    !qx::catalogue::read_business(data.path(), b.business_recno, &bb))
                    continue;
                if (ba.type != bb.type || ba.academy != bb.academy || IsGroupBusinessType(ba.type)) continue;
                if (chart_of(a.id) != chart_of(b.id)) continue;
                *source = a.id;
                *target = b.id;
                return true;
            }
        return false;
    }
    // The link records of the open chart: business record number to post-file code.
    static std::map<int32_t, std::string> chart_links(const char *chart) {
        std::map<int32_t, std::string> links;
        EXPECT_EQ(OpenDataFile(g_chart_link_file, chart), BT_OK);
        unsigned char key[4] = {};
        for (int op = BT_GET_FIRST; ReadDataFile(g_chart_link_file, op, key, sizeof key) == BT_OK; op = BT_GET_NEXT)
            links[le32(g_chart_link_file.record + CHART_LINK_RECNO)] =
                std::string(reinterpret_cast<const char *>(g_chart_link_file.record + CHART_LINK_POST_CODE), 3);
        CloseDataFile(g_chart_link_file, 0);
        return links;
    }
    // The post-family sections of a client's extract (control-record stamp left out).
    std::map<int, Bytes> family_of(const std::string &client, const std::string &folder) {
        select(client);
        const auto sections = read_extract(extract_to(folder));
        std::map<int, Bytes> family;
        for (const auto &[step, s] : sections) {
            if (step > STEP_POST_TAX) continue;
            Bytes data = s.decoded;
            if (step == STEP_POST_FILE && data.size() >= 24) std::fill(data.begin() + 8, data.begin() + 24, 0);
            family[step] = data;
        }
        return family;
    }
    TempFolder second, third;
};

TEST_P(ReplaceMovesTest, AClientReplacedFromAnothersExtractHoldsItsDataUnderItsOwnPeriods) {
    std::string source, target;
    ASSERT_TRUE(pick_pair(&source, &target)) << "the sample practice has two clients of a type on one chart";
    // The source's own round trip first, so that what the replace itself settles is settled.
    select(source);
    ASSERT_TRUE(replace_from(extract_to(out.path())));
    select(source);
    const std::string moved = extract_to(second.path());
    const int32_t source_business = g_client.business_recno;

    select(target);
    const int32_t target_business = g_client.business_recno;
    ASSERT_NE(source_business, target_business);
    g_replace.log.clear();
    ASSERT_TRUE(replace_from(moved)) << (g_replace.log.empty() ? "" : g_replace.log.back());
    bool order_missing = false;
    for (const std::string &line : g_replace.log)
        if (line.find("member missing or with a different account order") != std::string::npos) order_missing = true;
    select(target);
    const std::string again = extract_to(third.path());

    const auto from = read_extract(moved), to = read_extract(again);
    ASSERT_FALSE(from.empty());
    std::set<int> steps_from, steps_to;
    for (const auto &[step, s] : from) steps_from.insert(step);
    for (const auto &[step, s] : to) steps_to.insert(step);
    EXPECT_EQ(steps_to, steps_from) << "the same sections";

    ASSERT_TRUE(from.count(STEP_POST_FILE) && to.count(STEP_POST_FILE));
    // The source's period numbers and their end dates, from its posting entries.
    std::map<int32_t, int32_t> source_dates;
    {
        const Section &p = from.at(STEP_POST_FILE);
        size_t entry = 0;
        for (const auto &[list, record] : p.records) {
            if (list != -1) continue;
            const auto [has_date, date] = p.dates.at(entry++);
            const int at = long_item(record, POST_ITEMS, ENTRY_TAG_PERIOD);
            if (has_date && at >= 0) source_dates[le32(&record[size_t(at)])] = date;
        }
    }
    int renumbered = 0, dated = 0, traders = 0;
    std::map<int32_t, int32_t> trade_ids;   // source trade id -> the target's
    ASSERT_EQ(OpenAccountPeriods(), BT_OK);
    for (const auto &[step, a] : from) {
        if (!to.count(step)) continue;
        const Section &b = to.at(step);
        SCOPED_TRACE(StepName(step));
        EXPECT_EQ(b.count, a.count) << "records in the section";

        if (a.decoded == b.decoded) continue;
        // What may differ is the period numbers the replace translated; every other byte is the
        // source's.
        ASSERT_EQ(b.records.size(), a.records.size());
        ASSERT_EQ(b.dates, a.dates) << "entries keep their end dates";
        size_t entry = 0;
        for (size_t i = 0; i < a.records.size(); ++i) {
            Bytes x = a.records[i].second, y = b.records[i].second;
            EXPECT_EQ(b.records[i].first, a.records[i].first) << i;
            const bool is_entry = a.records[i].first == -1;
            if (step == STEP_POST_FILE && i == 0 && x.size() >= 24 && y.size() >= 24) {
                std::fill(x.begin() + 8, x.begin() + 24, 0);
                std::fill(y.begin() + 8, y.begin() + 24, 0);
            }
            std::vector<std::pair<int, uint32_t>> periods;   // item offset, tag
            if (step == STEP_POST_FILE && is_entry) {
                periods = {{POST_ITEMS, ENTRY_TAG_PERIOD}, {POST_ITEMS, ENTRY_TAG_OTHER_PERIOD}};
            } else if (step == STEP_ADJUSTMENTS && is_entry) {
                periods = {{ADJUST_ITEMS, ADJUST_TAG_PERIOD}};
            } else if (step == STEP_PARTNER_SHARES) {
                periods = {{SHARES_ITEMS, SHARES_TAG_PERIOD}};
            }
            if (step == STEP_POST_FILE && is_entry) {
                const auto [has_date, date] = b.dates.at(entry);
                const int at = long_item(y, POST_ITEMS, ENTRY_TAG_PERIOD);
                if (has_date && at >= 0) {
                    ++dated;
                    const int32_t period = le32(&y[size_t(at)]);
                    EXPECT_EQ(FindPeriodByEndDate(target_business, date), BT_OK) << "entry " << le32(&y[4]);
                    EXPECT_EQ(g_period.id, period) << "the period of the target business ending " << date;
                    if (period != le32(&x[size_t(at)])) ++renumbered;
                }
            }
            if (is_entry) ++entry;
            for (const auto &[items, tag] : periods) {
                const int ax = long_item(x, items, tag), ay = long_item(y, items, tag);
                EXPECT_EQ(ax, ay);
                if (ax >= 0 && ax == ay) {
                    std::fill(x.begin() + ax, x.begin() + ax + 4, 0);
                    std::fill(y.begin() + ay, y.begin() + ay + 4, 0);
                }
            }
            // Trader slots hold account order numbers; an order the target has no member for
            // becomes 0 ("unknown"), with the warning in the log.
            const bool lines = step == STEP_POST_FILE && !is_entry && le32(x.data()) >= POST_SHORT_TAG_TYPES;
            const bool adjustment = step == STEP_ADJUSTMENTS && !is_entry && le32(x.data()) >= POST_SHORT_TAG_TYPES;
            if (lines || adjustment) {
                size_t at = size_t(lines ? POST_ITEMS : ADJUST_ITEMS);
                while (at + 3 <= x.size() && at + 3 <= y.size()) {
                    const int tag = x[at] | x[at + 1] << 8;
                    if (tag == 0xFFFF) break;
                    const size_t length = x[at + 2];
                    if ((tag == LINE_TAG_TRADER1 || tag == LINE_TAG_TRADER2 || tag == LINE_TAG_TRADER3) && length == 4 &&
                        at + 7 <= y.size()) {
                        const int32_t from = le32(&x[at + 3]), to = le32(&y[at + 3]);
                        if (from != 0 && to == from) ++traders;
                        if (to != from) {
                            EXPECT_EQ(to, 0) << "a trader slot names another member";
                            EXPECT_TRUE(order_missing) << "an order given up without the warning";
                            std::fill(x.begin() + long(at + 3), x.begin() + long(at + 7), 0);
                        }
                    }
                    at += 3 + length;
                }
            }
            // Records of the business itself: its record number is the target's; a building
            // allowance's period is the target's period of the same end date; a car's record
            // number comes from the target's own counter.
            int business_at = -1;
            if (step == STEP_BUILDING_ALLOWANCES) business_at = ALLOWANCE_BUSINESS_RECNO;
            if (step == STEP_LEASED_CARS) business_at = CAR_BUSINESS_RECNO;
            if (step == STEP_TRADE_TAX || step == STEP_SECOND_TRADE_TAX) business_at = TRADE_TAX_BUSINESS_RECNO;
            if (step == STEP_SECTORS || step == STEP_ALLOCATION_BASIS || step == STEP_SUPPORT_COSTS)
                business_at = SECTOR_BUSINESS_RECNO;
            if (step == STEP_FIXED_ASSETS && a.records[i].first == LIST_POLICIES) business_at = POLICY_BUSINESS_RECNO;
            if (step == STEP_FIXED_ASSETS && a.records[i].first == LIST_ASSET_DEFAULTS) business_at = 0;
            // An asset's period is the target's period of the same end date.
            if (step == STEP_FIXED_ASSETS && a.records[i].first == LIST_ASSETS && x.size() >= size_t(ASSET_ITEMS) &&
                y.size() == x.size()) {
                const int32_t from_period = le32(&x[ASSET_PERIOD]), to_period = le32(&y[ASSET_PERIOD]);
                EXPECT_EQ(ReadPeriodById(to_period), BT_OK);
                const AccountPeriod to_read = g_period;
                EXPECT_EQ(to_read.business_recno, target_business) << "an asset under a period of the target";
                EXPECT_EQ(ReadPeriodById(from_period), BT_OK);
                EXPECT_EQ(g_period.end_date, to_read.end_date) << "an asset's period found by its end date";
                std::fill(x.begin() + ASSET_PERIOD, x.begin() + ASSET_PERIOD + 4, 0);
                std::fill(y.begin() + ASSET_PERIOD, y.begin() + ASSET_PERIOD + 4, 0);
            }
            // Specific descriptions name the business in their key and, but for BT groups, in the
            // first item of their list's tag.
            if (step == STEP_DESCRIPTIONS) {
                business_at = DESCRIPTION_RECNO;
                const uint32_t business_tags[] = {1, 100, 200, 799};
                const int list = a.records[i].first;
                if (list >= LIST_ACCOUNTS && list <= LIST_ROUNDING) {
                    const int ax = long_item(x, DESCRIPTION_ITEMS, business_tags[list]);
                    const int ay = long_item(y, DESCRIPTION_ITEMS, business_tags[list]);
                    EXPECT_EQ(ax, ay);
                    if (ax >= 0 && ax == ay) {
                        EXPECT_EQ(le32(&y[size_t(ay)]), target_business);
                        std::fill(x.begin() + ax, x.begin() + ax + 4, 0);
                        std::fill(y.begin() + ay, y.begin() + ay + 4, 0);
                    }
                }
            }
            if (business_at >= 0 && x.size() >= size_t(business_at + 4) && y.size() == x.size()) {
                EXPECT_EQ(le32(&x[size_t(business_at)]), source_business);
                EXPECT_EQ(le32(&y[size_t(business_at)]), target_business);
                std::fill(x.begin() + business_at, x.begin() + business_at + 4, 0);
                std::fill(y.begin() + business_at, y.begin() + business_at + 4, 0);
            }
            if (step == STEP_BUILDING_ALLOWANCES && x.size() >= ALLOWANCE_KEY_SIZE && y.size() == x.size()) {
                const int32_t from_period = le32(&x[ALLOWANCE_PERIOD]), to_period = le32(&y[ALLOWANCE_PERIOD]);
                if (source_dates.count(from_period)) {
                    EXPECT_EQ(FindPeriodByEndDate(target_business, source_dates.at(from_period)), BT_OK);
                    EXPECT_EQ(g_period.id, to_period) << "an allowance's period found by its end date";
                } else {
                    EXPECT_EQ(to_period, from_period) << "a period no entry named keeps its number";
                }
                std::fill(x.begin() + ALLOWANCE_PERIOD, x.begin() + ALLOWANCE_PERIOD + 4, 0);
                std::fill(y.begin() + ALLOWANCE_PERIOD, y.begin() + ALLOWANCE_PERIOD + 4, 0);
            }
            // Practice data: the records of a period group are under the target's period of the
            // group's end date, and the business-wide records under the target business.
            if (step == STEP_PRACTICE_DATA && y.size() == x.size()) {
                const int list = a.records[i].first;
                const int period_at = list == LIST_TAX_DATA    ? TAX_DATA_PERIOD
                                      : list == LIST_TAX_NOTES ? TAX_NOTE_PERIOD
                                      : list == LIST_TAX_SHARES ? CLIENT_DATA_PERIOD
                                                                : -1;
                const int owner_at = list == LIST_BUSINESS_TAX || list == LIST_TAX_SHARES ? CLIENT_DATA_RECNO : -1;
                if (period_at >= 0 && x.size() >= size_t(period_at + 4)) {
                    EXPECT_EQ(b.record_ends.at(i), a.record_ends.at(i)) << "the same period group";
                    EXPECT_EQ(FindPeriodByEndDate(target_business, a.record_ends.at(i)), BT_OK);
                    EXPECT_EQ(g_period.id, le32(&y[size_t(period_at)])) << "a period found by its end date";
                    std::fill(x.begin() + period_at, x.begin() + period_at + 4, 0);
                    std::fill(y.begin() + period_at, y.begin() + period_at + 4, 0);
                }
                if (owner_at >= 0 && x.size() >= size_t(owner_at + 4)) {
                    EXPECT_EQ(le32(&x[size_t(owner_at)]), source_business);
                    EXPECT_EQ(le32(&y[size_t(owner_at)]), target_business);
                    std::fill(x.begin() + owner_at, x.begin() + owner_at + 4, 0);
                    std::fill(y.begin() + owner_at, y.begin() + owner_at + 4, 0);
                }
            }
            if (step == STEP_LEASED_CARS && x.size() >= CAR_KEY_SIZE && y.size() == x.size()) {
                std::fill(x.begin() + CAR_NUMBER, x.begin() + CAR_NUMBER + 4, 0);
                std::fill(y.begin() + CAR_NUMBER, y.begin() + CAR_NUMBER + 4, 0);
            }
            // Trades whose ids belong to other clients' trades here are renumbered, and the
            // module's id updates rewrite the trade ids its files keep: one mapping from the
            // source's ids to the target's, the same in every record.
            const int id_at = trade_id_offset(step, x);
            if (id_at >= 0 && y.size() == x.size()) {
                const int32_t from_id = le32(&x[size_t(id_at)]), to_id = le32(&y[size_t(id_at)]);
                EXPECT_EQ(trade_ids.emplace(from_id, to_id).first->second, to_id) << "trade id " << from_id;
                std::fill(x.begin() + id_at, x.begin() + id_at + 4, 0);
                std::fill(y.begin() + id_at, y.begin() + id_at + 4, 0);
            }
            EXPECT_EQ(y, x) << "record " << i << " of the section";
        }
    }
    CloseAccountPeriods(0);
    std::set<int32_t> target_ids;
    for (const auto &[from_id, to_id] : trade_ids)
        EXPECT_TRUE(target_ids.insert(to_id).second) << "trade id " << to_id << " twice";
    EXPECT_GT(dated, 0) << "the source has dated posting entries";
    EXPECT_GT(traders, 0) << "trader slots found by their account order";
    EXPECT_GT(renumbered, 0) << "the target's periods carry other numbers than the source's";
}

TEST(PostFileCodeTest, ThreeCharactersOfDigitsAndCapitalsInBase36) {
    EXPECT_EQ(PostFileCodeOf(0), "000");
    EXPECT_EQ(PostFileCodeOf(9), "009");
    EXPECT_EQ(PostFileCodeOf(10), "00A");
    EXPECT_EQ(PostFileCodeOf(35), "00Z");
    EXPECT_EQ(PostFileCodeOf(36), "010");
    EXPECT_EQ(PostFileCodeOf(1295), "0ZZ");
    EXPECT_EQ(PostFileCodeOf(1296), "100");
    EXPECT_EQ(PostFileCodeOf(46655), "ZZZ");
    std::set<std::string> codes;
    for (int n = 0; n < 46656; ++n) {
        const std::string code = PostFileCodeOf(n);
        ASSERT_EQ(code.size(), 3u);
        for (char c : code) ASSERT_TRUE(is_code_character(c)) << n << ": " << code;
        codes.insert(code);
    }
    EXPECT_EQ(codes.size(), 46656u) << "every number its own code";
}

TEST(ChartSuitabilityTest, AnEnhancedChartSuitsTheKindsItsClientTypeMaskHolds) {
    const struct {
        int business_type;
        uint32_t bit;   // 0: the kind needs none
    } cases[] = {{1, 0x01}, {5, 0x01}, {2, 0x02}, {3, 0x04}, {4, 0x08}, {7, 0x10},
                 {9, 0x40}, {10, 0x20}, {11, 0x40}, {6, 0}, {8, 0}};
    const ClientContext saved = g_client;
    for (const auto &c : cases) {
        for (const uint32_t mask : {c.bit, uint32_t(0xFF & ~c.bit)}) {
            put_i32(g_chart_file.record + CHART_CLIENT_TYPES, int32_t(mask));
            g_client.chart_version = 2;
            // A business that is no academy (record number 0 names none).
            EXPECT_EQ(ChartSuitsBusiness(c.business_type, 0), c.bit == 0 || mask == c.bit)
                << "type " << c.business_type << ", mask " << mask;
            g_client.chart_version = 1;
            EXPECT_TRUE(ChartSuitsBusiness(c.business_type, 0)) << "a standard chart suits every kind";
        }
    }
    g_client = saved;
}

TEST_P(ReplaceMovesTest, ABusinessWithoutACodeOnTheChartGetsTheLowestFreeCodeAndOthersStayWhole) {
    std::string neighbour, client;
    ASSERT_TRUE(pick_pair(&neighbour, &client)) << "the sample practice has two clients on one chart";
    select(client);
    const std::string chart = g_client.chart_code;
    const int32_t business = g_client.business_recno;
    // A round trip first, so that what the replace itself settles is settled.
    ASSERT_TRUE(replace_from(extract_to(third.path())));
    select(client);
    const std::string file = extract_to(out.path());

    // The other clients of the chart and their post families before.
    std::map<std::string, std::map<int, Bytes>> before;
    for (const auto &c : clients()) {
        if (c.business_recno == business || chart_of(c.id) != chart) continue;
        before[c.id] = family_of(c.id, second.path());
    }
    ASSERT_FALSE(before.empty()) << "other clients on the chart";

    // The business loses its link; codes 000 to 00Z and 011 are all taken (by stand-ins where
    // no business has them), so the lowest free code needs a carry into the middle character
    // and is not the one after the highest in use.
    // The client context as a session holds it (the chart is found while the link is there).
    select(client);
    auto links = chart_links(chart.c_str());
    ASSERT_TRUE(links.count(business));
    ASSERT_EQ(OpenDataFile(g_chart_link_file, chart.c_str()), BT_OK);
    unsigned char key[4];
    put_i32(key, business);
    ASSERT_EQ(ReadDataFile(g_chart_link_file, BT_GET_EQUAL, key, sizeof key), BT_OK);
    ASSERT_EQ(WriteDataFile(g_chart_link_file, BT_DELETE, nullptr, 0), BT_OK);
    links.erase(business);
    std::set<std::string> taken;
    for (const auto &[recno, code] : links) taken.insert(code);
    int32_t stand_in = 900000;
    for (int n = 0; n < 38; ++n) {
        if (n == 36) continue;
        const std::string code = PostFileCodeOf(n);
        if (taken.count(code)) continue;
        unsigned char record[CHART_LINK_RECORD_SIZE] = {};
        put_i32(record + CHART_LINK_RECNO, stand_in++);
        std::memcpy(record + CHART_LINK_POST_CODE, code.data(), 3);
        ASSERT_EQ(WriteDataFile(g_chart_link_file, BT_INSERT, record, sizeof record), BT_OK) << code;
        taken.insert(code);
    }
    CloseDataFile(g_chart_link_file, 0);
    std::string lowest;
    for (int n = 0; lowest.empty(); ++n)
        if (!taken.count(PostFileCodeOf(n))) lowest = PostFileCodeOf(n);
    ASSERT_EQ(lowest, "010");

    g_replace.log.clear();
    ASSERT_TRUE(replace_from(file)) << (g_replace.log.empty() ? "" : g_replace.log.back());

    const auto after_links = chart_links(chart.c_str());
    ASSERT_TRUE(after_links.count(business));
    EXPECT_EQ(after_links.at(business), lowest);
    for (const auto &[recno, code] : after_links)
        for (char c : code) EXPECT_TRUE(is_code_character(c)) << recno << ": " << code;
    for (const auto &[recno, code] : links) EXPECT_EQ(after_links.at(recno), code) << "codes in use are kept";

    // The client's data is under the new code.
    select(client);
    const auto moved = read_extract(extract_to(third.path()));
    EXPECT_EQ(std::string(g_client.post_file_code, 3), lowest);
    EXPECT_TRUE(record_file_exists(data.path(), family_name('P')));
    const auto original = read_extract(file);
    ASSERT_EQ(moved.size(), original.size());
    for (const auto &[step, s] : original) {
        ASSERT_TRUE(moved.count(step)) << StepName(step);
        EXPECT_EQ(moved.at(step).count, s.count) << StepName(step);
    }

    for (const auto &[id, family] : before) {
        SCOPED_TRACE(id);
        EXPECT_EQ(family_of(id, second.path()), family) << "another client's post family changed";
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, ReplaceMovesTest, both_backends(), backend_name);
