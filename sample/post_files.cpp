// The post-file family of every business on its chart, in the post-file folder, named from the
// chart code, the business's post-file code and a letter:
//
//   "P" (other than group types) or "G" (groups): the control record, the posting entries (each
//       naming its account period, and every third one a second period as well) and their lines
//       (posting date inside the entry's period; on enhanced charts up to three trader slots
//       naming traders of the business who were in office on that date);
//   "M" (other than groups): entry records for every fifth entry (up to MAX_ADJUSTED_ENTRY), one period record per account
//       period, and two adjustments of each of those entries;
//   "Q" and "N" (partnerships and LLPs): the partners' shares per account period and their shares
//       of each adjustment;
//   "B" (other than groups): one business-tax record per account period, of no trade.
#include "sample_internal.h"

#include "layout_post.h"

#include <algorithm>

namespace qxabak::sample {
namespace {

constexpr int ADJUSTED_ENTRY_EVERY = 5;
constexpr int ADJUSTMENTS_PER_ENTRY = 2;
constexpr int16_t TAX_RECORD_TYPE = 1;
constexpr uint32_t ADJUST_SHARES_TAG_SHARE = 1;

const uint16_t SLOT_TAGS[] = {LINE_TAG_TRADER1, LINE_TAG_TRADER2, LINE_TAG_TRADER3};
const uint32_t SLOT_FLAGS[] = {LINE_FLAG_TRADER1, LINE_FLAG_TRADER2, LINE_FLAG_TRADER3};

class PostFiles {
public:
    PostFiles(Practice &practice, const ClientPlan &client)
        : p_(practice), client_(client), random_(practice.sizes.seed, STREAM_POSTINGS, uint64_t(client.index)),
          enhanced_(practice.chart_of(client).version >= 2), group_(is_group_type(client.type)),
          base_(practice.chart_of(client).code + client.post_code) {
        const int entries = practice.sizes.entries;
        const int periods = int(client.periods.size());
        // Entries run through the periods in order, an equal run in each.
        for (int e = 0; e < entries; ++e) entry_period_.push_back(int(int64_t(e) * periods / entries));
        for (const TraderPlan &trader : client.traders) ordered_.push_back(&trader);
        std::sort(ordered_.begin(), ordered_.end(),
                  [](const TraderPlan *a, const TraderPlan *b) { return a->account_order < b->account_order; });
    }

    void write() {
        write_postings();
        if (group_) return;
        write_adjustments();
        if (is_partnership_type(client_.type)) {
            write_partner_shares();
            write_adjustment_shares();
        }
        write_business_tax();
    }

private:
    Practice &p_;
    const ClientPlan &client_;
    Random random_;
    const bool enhanced_, group_;
    const std::string base_;
    std::vector<int> entry_period_;               // per entry (from 0): index of its period
    std::vector<const TraderPlan *> ordered_;     // traders by account order
    RecordBuilder record_;

    std::string file_name(char letter) const { return base_ + letter + ".QXL"; }
    const PeriodPlan &period_of(int entry) const { return client_.periods[size_t(entry_period_[size_t(entry - 1)])]; }
    bool adjusted(int entry) const { return entry <= MAX_ADJUSTED_ENTRY && (entry - 1) % ADJUSTED_ENTRY_EVERY == 0; }

    int32_t date_in(const PeriodPlan &period) { return period.start + random_.below(period.end - period.start + 1); }

    // The posting date, flags and trader slots of a line or an adjustment.
    void posting_items(int32_t date, int slots) {
        int32_t chosen[3] = {};
        uint32_t flags = 0;
        int used = 0;
        if (enhanced_ && !ordered_.empty() && random_.chance(85)) {
            std::vector<const TraderPlan *> active;
            for (const TraderPlan *trader : ordered_)
                if (trader->active_on(date)) active.push_back(trader);
            for (int slot = 0; slot < slots && slot < int(active.size()); ++slot) {
                if (slot > 0 && !random_.chance(30)) break;
                // A trader not in an earlier slot.
                const size_t at = size_t(random_.below(int(active.size()) - slot));
                const TraderPlan *trader = active[at];
                active.erase(active.begin() + long(at));
                active.push_back(trader);
                chosen[slot] = trader->party_id;
                if (trader->party_type != 1) flags |= SLOT_FLAGS[slot];
                used = slot + 1;
            }
        }
        record_.short_i32(LINE_TAG_DATE, date);
        record_.short_i32(LINE_TAG_FLAGS, int32_t(flags));
        for (int slot = 0; slot < used; ++slot) record_.short_i32(SLOT_TAGS[slot], chosen[slot]);
        record_.end_short();
    }

    void write_postings() {
        const size_t items = group_ ? GROUP_POST_ITEMS : POST_ITEMS;
        RecordFile file(p_.post_folder, file_name(group_ ? POST_FAMILY_GROUP : POST_FAMILY_POST));
        record_.reset(items);
        record_.i32(POST_RECORD_TYPE, POST_TYPE_CONTROL);
        record_.end_long();
        file.insert(record_);
        const int entries = p_.sizes.entries;
        for (int e = 1; e <= entries; ++e) {
            const int index = entry_period_[size_t(e - 1)];
            record_.reset(items);
            record_.i32(POST_RECORD_TYPE, POST_TYPE_ENTRY);
            record_.i32(POST_KEY2, e);
            record_.long_i32(ENTRY_TAG_PERIOD, client_.periods[size_t(index)].id);
            // Every third entry after the first period also names the period before its own.
            record_.long_i32(ENTRY_TAG_OTHER_PERIOD, index > 0 && e % 3 == 0 ? client_.periods[size_t(index - 1)].id : 0);
            record_.long_i32(ENTRY_TAG_FLAGS, 0);
            record_.end_long();
            file.insert(record_);
        }
        // Lines of entry n have the record type 9999 + n: they follow all entries in key order.
        const int lines = p_.sizes.lines;
        for (int e = 1; e <= entries; ++e) {
            const PeriodPlan &period = period_of(e);
            for (int l = 1; l <= lines; ++l) {
                record_.reset(items);
                record_.i32(POST_RECORD_TYPE, POST_LINE_TYPE_BASE + e);
                record_.i32(POST_KEY2, l);
                // The group post file has one trader slot.
                posting_items(date_in(period), group_ ? 1 : 3);
                file.insert(record_);
            }
        }
        file.close();
        count_file(p_);
        p_.report.entries += entries;
        p_.report.lines += entries * lines;
    }

    void write_adjustments() {
        RecordFile file(p_.post_folder, file_name(POST_FAMILY_ADJUSTMENTS));
        const int entries = p_.sizes.entries;
        for (int e = 1; e <= entries; ++e) {
            if (!adjusted(e)) continue;
            record_.reset(ADJUST_ITEMS);
            record_.i32(ADJUST_RECORD_TYPE, ADJUST_TYPE_ENTRY);
            record_.i32(ADJUST_KEY2, e);
            record_.long_i32(ADJUST_TAG_PERIOD, period_of(e).id);
            record_.end_long();
            file.insert(record_);
        }
        // The adjustment periods: one per account period, dated at its end.
        for (size_t i = 0; i < client_.periods.size(); ++i) {
            record_.reset(ADJUST_ITEMS);
            record_.i32(ADJUST_RECORD_TYPE, ADJUST_TYPE_PERIOD);
            record_.i32(ADJUST_KEY2, int32_t(i + 1));
            record_.long_i32(ADJUST_TAG_PERIOD_INDEX, int32_t(i + 1));
            record_.long_i32(ADJUST_TAG_PERIOD_DATE, client_.periods[i].end);
            record_.end_long();
            file.insert(record_);
        }
        for (int e = 1; e <= entries; ++e) {
            if (!adjusted(e)) continue;
            for (int a = 1; a <= ADJUSTMENTS_PER_ENTRY; ++a) {
                record_.reset(ADJUST_ITEMS);
                record_.i32(ADJUST_RECORD_TYPE, POST_LINE_TYPE_BASE + e);
                record_.i32(ADJUST_KEY2, entry_period_[size_t(e - 1)] + 1);
                record_.i32(ADJUST_KEY3, a);
                // Adjustments carry the first two trader slots.
                posting_items(date_in(period_of(e)), 2);
                file.insert(record_);
                ++p_.report.adjustments;
            }
        }
        file.close();
        count_file(p_);
    }

    // The partners' shares of each account period.
    void write_partner_shares() {
        RecordFile file(p_.post_folder, file_name(POST_FAMILY_SHARES));
        for (size_t i = 0; i < client_.periods.size(); ++i) {
            for (const TraderPlan *partner : ordered_) {
                record_.reset(SHARES_ITEMS);
                record_.i32(SHARES_KEY1, SHARES_TYPE_PERIOD_SHARES);
                record_.i32(SHARES_KEY2, int32_t(i + 1));
                record_.i32(SHARES_KEY3, partner->account_order);
                record_.long_i32(SHARES_TAG_PERIOD, client_.periods[i].id);
                record_.end_long();
                file.insert(record_);
            }
        }
        file.close();
        count_file(p_);
    }

    // The partners' shares of each adjustment, keyed as the adjustment is (its record type, period
    // index and number) and the partner's account order.
    void write_adjustment_shares() {
        RecordFile file(p_.post_folder, file_name(POST_FAMILY_ADJUSTMENT_SHARES));
        const int entries = p_.sizes.entries;
        const double each = ordered_.empty() ? 0.0 : 100.0 / double(ordered_.size());
        for (int e = 1; e <= entries; ++e) {
            if (!adjusted(e)) continue;
            for (int a = 1; a <= ADJUSTMENTS_PER_ENTRY; ++a) {
                for (const TraderPlan *partner : ordered_) {
                    record_.reset(ADJUST_SHARES_ITEMS);
                    record_.i32(ADJUST_SHARES_KEY1, POST_LINE_TYPE_BASE + e);
                    record_.i32(ADJUST_SHARES_KEY2, entry_period_[size_t(e - 1)] + 1);
                    record_.i32(ADJUST_SHARES_KEY3, a);
                    record_.i32(ADJUST_SHARES_KEY4, partner->account_order);
                    record_.long_double(ADJUST_SHARES_TAG_SHARE, each);
                    record_.end_long();
                    file.insert(record_);
                }
            }
        }
        file.close();
        count_file(p_);
    }

    void write_business_tax() {
        RecordFile file(p_.post_folder, file_name(POST_FAMILY_TAX));
        for (size_t i = 0; i < client_.periods.size(); ++i) {
            record_.reset(POST_TAX_ITEMS);
            record_.i16(POST_TAX_RECORD_TYPE, TAX_RECORD_TYPE);
            record_.i32(POST_TAX_KEY2, int32_t(i + 1));
            record_.short_i32(POST_TAX_TAG_TRADE_ID, 0);
            record_.end_short();
            file.insert(record_);
        }
        file.close();
        count_file(p_);
    }
};

}  // namespace

void write_post_files(Practice &practice) {
    for (const ClientPlan &client : practice.clients) PostFiles(practice, client).write();
}

}  // namespace qxabak::sample
