// Every record of a client's source files reaches the extract: each client of a fifty-client
// practice gets every section its business type and files call for, the file decodes to exactly
// what the writers wrote, the post-file family arrives whole, in key order, cut to its true length,
// with only the account-period and trader references changed, and the records of the other
// sections are the business's own records, each whole and none missing.
#include "extract_fixture.h"

#include "extract.h"
#include "layout_periods.h"
#include "layout_post.h"
#include "layout_trade.h"
#include "post_file.h"
#include "section_writing.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<unsigned char>;

// Every record of a record file in the order of key 0.
std::vector<Bytes> all_records(const std::string &folder, const std::string &name) {
    std::vector<Bytes> records;
    FileBlock block{};
    Set_Path_btrv020(block.path, folder.c_str(), name.c_str());
    std::strcpy(block.owner, BT_MODULE_OWNER);
    std::vector<unsigned char> buffer(BT_MAX_RECORD_LENGTH);
    unsigned char key[BT_MAX_KEY_LENGTH] = {};
    block.data = buffer.data();
    block.buffer_size = static_cast<uint32_t>(buffer.size());
    block.data_length = block.buffer_size;
    block.key = key;
    if (BOP(BT_OPEN, &block, 0) != BT_OK) return records;
    for (int op = BT_GET_FIRST;; op = BT_GET_NEXT) {
        block.data_length = block.buffer_size;
        if (BOP(op, &block, 0) != BT_OK) break;
        records.emplace_back(buffer.begin(), buffer.begin() + block.data_length);
    }
    EXPECT_EQ(BOP(BT_CLOSE, &block, 0), BT_OK);
    return records;
}

// Decodes the whole file: raw titles where the log has them, units elsewhere. Returns false with
// the place of the first difference from the log.
bool file_matches_log(const std::string &path, const std::vector<WrittenItem> &log, std::string *why) {
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) {
        *why = "cannot open " + path;
        return false;
    }
    Bytes file;
    int c;
    while ((c = std::fgetc(f)) != EOF) file.push_back(static_cast<unsigned char>(c));
    std::fclose(f);
    size_t at = EXTRACT_HEADER_SIZE;
    Bytes pending;   // decoded bytes not yet matched to a record
    auto decode_until = [&](size_t count) {
        while (pending.size() < count && at < file.size() && file[at] != 0) {
            const unsigned control = file[at++];
            if (control < 128) {
                for (unsigned i = 0; i < control && at < file.size(); ++i) pending.push_back(file[at++]);
            } else if (at < file.size()) {
                pending.insert(pending.end(), control - 128, file[at++]);
            }
        }
        return pending.size() >= count;
    };
    for (size_t i = 0; i < log.size(); ++i) {
        const WrittenItem &item = log[i];
        const std::string place = "item " + std::to_string(i);
        if (item.event == EXTRACT_TRACE_TITLE) {
            if (!pending.empty() || at + EXTRACT_TITLE_SIZE > file.size()) {
                *why = place + ": title expected";
                return false;
            }
            const std::string title(reinterpret_cast<const char *>(&file[at]));
            if (title != item.text().substr(0, EXTRACT_TITLE_SIZE - 1)) {
                *why = place + ": title " + title;
                return false;
            }
            at += EXTRACT_TITLE_SIZE;
        } else if (item.event == EXTRACT_TRACE_RECORD) {
            if (!decode_until(item.bytes.size()) ||
                !std::equal(item.bytes.begin(), item.bytes.end(), pending.begin())) {
                *why = place + ": record differs";
                return false;
            }
            pending.erase(pending.begin(), pending.begin() + static_cast<long>(item.bytes.size()));
        } else {
            if (!pending.empty() || at >= file.size() || file[at] != 0) {
                *why = place + ": end marker expected";
                return false;
            }
            ++at;
        }
    }
    return true;
}

struct Section {
    std::string name;
    std::vector<Bytes> records;
    int end_markers = 0;
};

std::vector<Section> sections_of(const std::vector<WrittenItem> &log) {
    std::vector<Section> sections;
    for (const WrittenItem &item : log) {
        if (item.event == EXTRACT_TRACE_TITLE) {
            sections.push_back({title_file_name(item.text()), {}, 0});
        } else if (!sections.empty()) {
            if (item.event == EXTRACT_TRACE_RECORD) sections.back().records.push_back(item.bytes);
            else ++sections.back().end_markers;
        }
    }
    return sections;
}

const Section *find_section(const std::vector<Section> &sections, const std::string &name) {
    for (const Section &s : sections)
        if (s.name == name) return &s;
    return nullptr;
}

// The offset of a long-tag item's data in a record, or -1.
int long_item(const Bytes &r, int from, uint32_t tag) {
    int at = from;
    while (at + 6 <= static_cast<int>(r.size())) {
        const uint32_t t = static_cast<uint32_t>(get_i32(&r[size_t(at)]));
        if (t == 0xFFFFFFFFu) return -1;
        if (t == tag) return at + 6;
        at += 6 + get_i16(&r[size_t(at) + 4]);
    }
    return -1;
}

// The leased-car section carries car records only; the business-tax section the record types
// that carry items.
bool car_record(const Bytes &r) { return get_i16(r.data()) == CAR_TYPE_CAR; }
bool trade_tax_record(const Bytes &r) {
    for (const TradeTaxType &t : TRADE_TAX_TYPES)
        if (t.type == get_i16(r.data())) return true;
    return false;
}

// The sectors section: the business's own sectors (owner kind 4) of the exported types.
bool exported_sector(const Bytes &r) {
    const int32_t type = get_i32(r.data());
    return r[4] == 4 && (type == 1 || type == 3 || type == 4 || type == 5 || type == 6 || type == 8 || type == 9);
}

Bytes date_unit(int32_t date) {
    Bytes bytes(4);
    put_i32(bytes.data(), date);
    return bytes;
}

Bytes cut(const Bytes &r, int items, ItemForm form) {
    const int length = TaggedRecordLength(r.data(), static_cast<int>(r.size()), items, form);
    return Bytes(r.begin(), r.begin() + length);
}

}  // namespace

class ExtractSourceRoundTripTest : public ExtractPracticeTest {
protected:
    // Fifty clients: every business type several times over, each with every file it may have.
    qxabak::sample::Sizes practice_sizes() const override {
        qxabak::sample::Sizes sizes;
        sizes.clients = 50;
        sizes.entries = 4;
        sizes.lines = 3;
        sizes.seed = 11;
        return sizes;
    }
    std::map<int32_t, int32_t> period_end_dates() const {
        std::map<int32_t, int32_t> ends;
        for (const Bytes &p : all_records(data.path(), "qdat1202.qxl"))
            ends[get_i32(&p[PERIOD_ID])] = get_i32(&p[PERIOD_END_DATE]);
        return ends;
    }
    std::string family(char letter) const { return family_name(letter); }

    // The posting section: type < 10000 records in key order, each entry followed by its lines.
    void check_posting_section(const Section &section, bool group) {
        const int items = group ? GROUP_POST_ITEMS : POST_ITEMS;
        const std::vector<Bytes> source = all_records(data.path(), family(group ? 'G' : 'P'));
        const auto ends = period_end_dates();
        std::map<int32_t, std::vector<Bytes>> lines;
        std::vector<Bytes> heads;
        for (const Bytes &r : source) {
            const int32_t type = get_i32(&r[0]);
            if (type < POST_SHORT_TAG_TYPES) heads.push_back(r);
            else lines[type - POST_LINE_TYPE_BASE].push_back(r);
        }
        size_t next = 0;
        int entries = 0;
        for (const Bytes &head : heads) {
            ASSERT_LT(next, section.records.size());
            const Bytes &written = section.records[next++];
            Bytes expected = cut(head, items, ItemForm::LongTags);
            if (get_i32(&head[0]) == POST_TYPE_ENTRY) {
                ++entries;
                const int other = long_item(expected, items, 110);
                if (other >= 0 && get_i32(&expected[size_t(other)]) > 0) {
                    const auto it = ends.find(get_i32(&expected[size_t(other)]));
                    put_i32(&expected[size_t(other)], it == ends.end() ? 0 : it->second);
                }
                EXPECT_EQ(written, expected) << "entry " << get_i32(&head[4]);
                // The end date of the entry's own period follows as a unit of its own.
                const int own = long_item(head, items, 101);
                const auto it = own >= 0 ? ends.find(get_i32(&head[size_t(own)])) : ends.end();
                if (it != ends.end()) {
                    ASSERT_LT(next, section.records.size());
                    EXPECT_EQ(section.records[next++], date_unit(it->second)) << "entry " << get_i32(&head[4]);
                }
                for (const Bytes &line : lines[get_i32(&head[4])]) {
                    ASSERT_LT(next, section.records.size());
                    check_line(section.records[next++], cut(line, items, ItemForm::ShortTags), items);
                }
            } else {
                EXPECT_EQ(written, expected) << "record type " << get_i32(&head[0]);
            }
        }
        EXPECT_EQ(next, section.records.size());
        EXPECT_EQ(section.end_markers, entries + 1 + (entries == 0 ? 1 : 0));
    }

    // A line differs from its source only in the trader slots and the kind-4 bits of its flags.
    void check_line(const Bytes &written, const Bytes &source, int items) {
        ASSERT_EQ(written.size(), source.size());
        Bytes a = written, b = source;
        for (size_t at = size_t(items); at + 3 <= a.size();) {
            const uint16_t tag = static_cast<uint16_t>(get_i16(&a[at]));
            if (tag == 0xFFFF) break;
            const size_t data = at + 3;
            if (g_client.chart_version >= 2 && (tag == 1300 || tag == 1301 || tag == 1302)) {
                std::fill(a.begin() + long(data), a.begin() + long(data) + 4, 0);
                std::fill(b.begin() + long(data), b.begin() + long(data) + 4, 0);
            }
            if (tag == 1010) {
                const uint32_t kind4 = 0x400000u | 0x800000u | 0x1000000u;
                put_i32(&a[data], static_cast<int32_t>(static_cast<uint32_t>(get_i32(&a[data])) & ~kind4));
                put_i32(&b[data], static_cast<int32_t>(static_cast<uint32_t>(get_i32(&b[data])) & ~kind4));
            }
            at += 3 + a[at + 2];
        }
        EXPECT_EQ(a, b);
        if (g_client.chart_version < 2) {
            EXPECT_EQ(written, source);
        }
    }

    // A family written as read (every record, key order, cut), ended by two end markers.
    void check_copied_family(const Section &section, char letter, int items, ItemForm form) {
        std::vector<Bytes> expected;
        for (const Bytes &r : all_records(data.path(), family(letter))) expected.push_back(cut(r, items, form));
        EXPECT_EQ(section.records, expected) << letter;
        EXPECT_EQ(section.end_markers, 2) << letter;
    }

    // Adjustments: type-1 records carry their period's end date after them; lines as in the post file.
    void check_adjustments(const Section &section) {
        const auto ends = period_end_dates();
        const std::vector<Bytes> source = all_records(data.path(), family('M'));
        size_t next = 0;
        for (size_t i = 0; i < source.size(); ++i) {
            const Bytes &r = source[i];
            ASSERT_LT(next, section.records.size());
            const int32_t type = get_i32(&r[0]);
            if (type >= POST_SHORT_TAG_TYPES) {
                check_line(section.records[next++], cut(r, 36, ItemForm::ShortTags), 36);
                continue;
            }
            EXPECT_EQ(section.records[next++], cut(r, 36, ItemForm::LongTags)) << "adjustment " << i;
            if (type == 1) {
                const int period = long_item(r, 36, 3);
                const auto it = period >= 0 ? ends.find(get_i32(&r[size_t(period)])) : ends.end();
                if (it != ends.end()) {
                    ASSERT_LT(next, section.records.size());
                    EXPECT_EQ(section.records[next++], date_unit(it->second)) << "adjustment " << i;
                }
            }
        }
        EXPECT_EQ(next, section.records.size());
        EXPECT_EQ(section.end_markers, 2);
    }

    // Every record of a business-keyed section is one of the business's records, whole, and each
    // of them is there. `period_offset` > 0: that field's account period travels as its end date.
    void check_business_records(const Section &section, const std::string &file, int business_offset,
                                int items, ItemForm form, int period_offset = 0,
                                bool (*exported)(const Bytes &) = nullptr) {
        const auto ends = period_end_dates();
        std::multiset<Bytes> expected;
        for (const Bytes &r : all_records(data.path(), file)) {
            if (get_i32(&r[size_t(business_offset)]) != g_client.business_recno) continue;
            if (exported && !exported(r)) continue;
            Bytes record = cut(r, items, form);
            if (period_offset > 0) {
                const auto it = ends.find(get_i32(&record[size_t(period_offset)]));
                if (get_i32(&record[size_t(period_offset)]) >= 1 && it != ends.end())
                    put_i32(&record[size_t(period_offset)], it->second);
            }
            expected.insert(record);
        }
        std::multiset<Bytes> written(section.records.begin(), section.records.end());
        EXPECT_EQ(written, expected) << file;
    }

    // Extracts every client of the practice and checks its file against what the writers wrote and
    // against the client's own records.
    void extract_every_client_and_check() {
        for (const auto &client : clients()) {
            SCOPED_TRACE(client.id);
            select(client.id);
            g_written.clear();
            char destination[QX_PATH_BUFFER] = {};
            std::strcpy(destination, out.path().c_str());
            ASSERT_EQ(RunExtract(true, true, destination, QX_PATH_BUFFER), ExtractOutcome::Completed);
            const std::string path = out.path() + "/" + EncodeFileName(client.id) + ".BUP";
            std::string why;
            EXPECT_TRUE(file_matches_log(path, g_written, &why)) << why;

            EXPECT_EQ(section_names(), expected_sections());
            const std::vector<Section> sections = sections_of(g_written);
            const bool group = IsGroupBusinessType(g_client.business_type);
            const Section *posting = find_section(sections, family(group ? 'G' : 'P'));
            ASSERT_NE(posting, nullptr);
            check_posting_section(*posting, group);
            if (const Section *s = find_section(sections, family('Q'))) check_copied_family(*s, 'Q', 12, ItemForm::LongTags);
            if (const Section *s = find_section(sections, family('M'))) check_adjustments(*s);
            if (const Section *s = find_section(sections, family('N'))) check_copied_family(*s, 'N', 16, ItemForm::LongTags);
            if (const Section *s = find_section(sections, family('B'))) check_copied_family(*s, 'B', 16, ItemForm::ShortTags);
            if (const Section *s = find_section(sections, "QDAT1327.QXL"))
                check_business_records(*s, "QDAT1327.QXL", 0, 24, ItemForm::LongTags);
            if (const Section *s = find_section(sections, "qdat1325.qxl"))
                check_business_records(*s, "qdat1325.qxl", 2, 16, ItemForm::LongTags, 6, car_record);
            if (const Section *s = find_section(sections, "qdat1350.qxl"))
                check_business_records(*s, "qdat1350.qxl", 2, 18, ItemForm::LongTags, 6, trade_tax_record);
            if (const Section *s = find_section(sections, "QDAT3009.qxl"))
                check_business_records(*s, "QDAT3009.QXL", 5, 13, ItemForm::LongTags, 0, exported_sector);
            if (const Section *s = find_section(sections, "QDAT3013.qxl"))
                check_business_records(*s, "QDAT3013.QXL", 5, 21, ItemForm::LongTags);
            if (const Section *s = find_section(sections, "QDAT3014.qxl"))
                check_business_records(*s, "QDAT3014.QXL", 5, 21, ItemForm::LongTags);
            if (const Section *s = find_section(sections, "qchfxxxx.qxl"))
                check_business_records(*s, "QCHF" + std::string(g_client.chart_code) + ".QXL", 4, 28, ItemForm::ShortTags);
        }
    }
};

TEST_P(ExtractSourceRoundTripTest, EveryClientsRecordsArriveWholeAndInOrder) { extract_every_client_and_check(); }

INSTANTIATE_TEST_SUITE_P(Backends, ExtractSourceRoundTripTest, both_backends(), backend_name);

// A practice in a folder of 120 characters: every title is longer than a title holds, and each
// must still end with the name of its file, by which the replace knows the section.
class ExtractLongFolderTest : public ExtractSourceRoundTripTest {
protected:
    void SetUp() override {
        data.deepen(120);
        ExtractSourceRoundTripTest::SetUp();
    }
};

TEST_P(ExtractLongFolderTest, EveryTitleKeepsItsFileNameAndTheFileReadsBack) {
    ASSERT_EQ(data.path().size(), 120u);
    extract_every_client_and_check();
    bool cut = false;
    for (const WrittenItem &item : g_written) {
        if (item.event != EXTRACT_TRACE_TITLE) continue;
        EXPECT_LE(item.text().size(), size_t(EXTRACT_TITLE_SIZE - 1));
        cut = cut || item.text().find(data.path()) == std::string::npos;
    }
    EXPECT_TRUE(cut) << "the titles of this folder are longer than a title holds";
}

INSTANTIATE_TEST_SUITE_P(Backends, ExtractLongFolderTest, both_backends(), backend_name);
