// Account periods of the sample practice: "qdat1202.qxl" (one record per period of a business,
// its record number drawn from the period counter so that periods added later never collide)
// and "QDAT3002.QXL" (each period linked to the business's chart).
#include "sample_internal.h"

#include "layout_periods.h"

namespace qxabak::sample {

// Years of twelve months ending on the last day of the business's year-end month; the last one
// ends in 2024. The opening clients have three years; the others two to four.
void plan_periods(Practice &practice) {
    constexpr int LAST_YEAR = 2024;
    for (ClientPlan &client : practice.clients) {
        Random random(practice.sizes.seed, STREAM_PERIODS, uint64_t(client.index));
        const int years = client.index < 15 ? 3 : random.between(2, 4);
        const int month = client.index < 15 ? (client.index % 4 == 0 ? 12 : 3 + 3 * (client.index % 4)) : random.between(1, 12);
        int32_t start = last_day_of_month(month, LAST_YEAR - years) + 1;
        for (int y = LAST_YEAR - years + 1; y <= LAST_YEAR; ++y) {
            PeriodPlan period;
            period.start = start;
            period.end = last_day_of_month(month, y);
            if (Alloc_Recno_mast010(PERIOD_COUNTER, &period.id) <= 0)
                throw SampleError("cannot draw an account period record number from the record-number counters");
            client.periods.push_back(period);
            start = period.end + 1;
        }
        practice.report.periods += years;
    }
}

void write_periods(Practice &practice) {
    RecordBuilder record;
    {
        // Key order: business record number, end date.
        RecordFile file(practice.data_folder, "QDAT1202.QXL");
        for (const ClientPlan &client : practice.clients) {
            for (const PeriodPlan &period : client.periods) {
                record.reset(PERIOD_RECORD_SIZE);
                record.i32(PERIOD_ID, period.id);
                record.i32(PERIOD_BUSINESS_RECNO, client.recno);
                record.i32(PERIOD_END_DATE, period.end);
                record.i16(PERIOD_NUMBER, 0);
                record.i32(PERIOD_START_DATE, period.start);
                file.insert(record);
            }
        }
        file.close();
        count_file(practice);
    }
    // Key order: period record number (drawn in this order).
    RecordFile file(practice.data_folder, "QDAT3002.QXL");
    for (const ClientPlan &client : practice.clients) {
        for (const PeriodPlan &period : client.periods) {
            record.reset(PERIOD_LINK_RECORD_SIZE);
            record.i32(PERIOD_LINK_PERIOD_ID, period.id);
            record.i32(PERIOD_LINK_BUSINESS_RECNO, client.recno);
            record.text(PERIOD_LINK_CHART, 5, practice.chart_of(client).code);
            file.insert(record);
        }
    }
    file.close();
    count_file(practice);
}

}  // namespace qxabak::sample
