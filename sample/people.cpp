// People of the sample practice: the persons file "qdat1101.qxl", the involvements
// "QDAT2021.QXL" (written through the practice-database classes) and the partners' dated share
// records "qdat3001.qxl".
//
// Every business has the traders its type calls for, each a trading involvement (type 2) with an
// account order number unique within the business: directors of companies and groups (now and
// then another company of the practice as a corporate director, a director who resigned and the
// one appointed after, a company secretary without postings), the proprietor of a sole trader,
// officers of other bodies, partners of partnerships and members of LLPs (with an organisation
// or a company of the practice among them at times), trustees of charities. Partners have dated
// shares: one set from the start of the first period and another from a date in the second; the
// second client (a partnership) also has a partner who died in the last period, the shares of
// the others from the day after, and a joint share with a spouse who has no account order.
#include "sample_internal.h"

#include "fieldtables.h"
#include "layout_people.h"
#include "practicedb.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <tuple>

namespace qxabak::sample {
namespace {

const std::vector<std::string> MALE = {"John", "David", "Michael", "Peter", "Richard", "Andrew", "Stephen", "Paul",
                                       "Mark", "Thomas", "Simon", "Graham", "Ian", "Neil", "Alan", "Martin"};
const std::vector<std::string> FEMALE = {"Susan", "Margaret", "Helen", "Sarah", "Claire", "Anne", "Elizabeth", "Karen",
                                         "Joanne", "Rachel", "Louise", "Fiona", "Alison", "Gillian", "Ruth", "Emma"};
const std::vector<std::string> SURNAMES = {
    "Allen", "Bennett", "Clarke", "Davies", "Edwards", "Foster", "Griffiths", "Hughes", "Jackson", "King",
    "Lewis", "Morgan", "Nicholson", "Owen", "Phillips", "Roberts", "Shaw", "Thomas", "Walker", "Wright",
    "Young", "Atkinson", "Barker", "Cooper", "Dixon", "Elliott", "Fisher", "Gardner", "Holmes", "Johnston",
    "Kirby", "Lloyd", "Mason", "Newton", "Palmer", "Reid", "Simpson", "Taylor", "Watson", "O'Neill"};
const std::vector<std::string> SUFFIXES = {"FCA", "ACA", "OBE", "MBE", "BSc"};
// The first organisation gets 500001, because new_organisation adds the pre-incremented practice
// counter to this base.
constexpr int32_t ORGANISATION_IDS = 500000;
// Index 0 is used by plan_charity and index 1 by plan_other.
const std::vector<std::string> ORGANISATION_ROLES = {"Corporate Trustee", "Corporate Officer"};

// A single planner is shared by all clients: plan() points client_ at one client and resets the
// per-business state, and every private helper reads client_, so they are only meaningful during a
// plan() call. Persons, organisations, involvements and shares are appended to the practice's
// vectors, so clients planned earlier affect the numbers and the people available to those planned
// later.
class PeoplePlanner {
public:
    // Only limited companies are collected, not groups. They are gathered once, before any
    // planning, so every business can name any of them as a corporate director or member.
    explicit PeoplePlanner(Practice &practice) : p_(practice) {
        for (const ClientPlan &client : p_.clients)
            if (client.type == LIMITED_COMPANY) companies_.push_back(client.recno);
    }

    void plan(ClientPlan &client) {
        // The stream is seeded by client index, but someone() and new_person also read p_.persons.
        // Reproducing the data therefore also needs the clients to be planned in the same order.
        Random random(p_.sizes.seed, STREAM_PEOPLE, uint64_t(client.index));
        client_ = &client;
        involved_.clear();
        next_order_ = 1;
        // The first fifteen clients (indexes 0 to 14) get fixed counts and every optional role, so
        // the early clients always show each case. Sole traders ignore this flag.
        const bool opening = client.index < 15;
        switch (client.type) {
        case LIMITED_COMPANY:
        case GROUP: plan_company(random, opening); break;
        case SOLE_TRADER: plan_sole_trader(random); break;
        case OTHER: plan_other(random, opening); break;
        case PARTNERSHIP:
        // The showcase applies only when the client at index 1 is a partnership or an LLP.
        case LLP: plan_partnership(random, client.index == 1); break;
        // Every type not listed above is planned as a charity.
        default: plan_charity(random, opening); break;
        }
        // Cleared so that a helper used outside plan() cannot act on the previous client.
        client_ = nullptr;
    }

private:
    Practice &p_;
    ClientPlan *client_ = nullptr;
    std::vector<int32_t> companies_;
    std::vector<int32_t> involved_;      // persons involved in the current business
    // Reset to 1 for each business. Trading involvements with an order take 1, 2, 3… in the order
    // they are added, which keeps account orders unique within a business.
    int32_t next_order_ = 1;

    // Precondition: the client has at least one period.
    int32_t first_day() const { return client_->periods.front().start; }

    // Person numbers are 1-based positions in p_.persons. new_person assigns size()+1 just before
    // push_back, so number n lives at index n-1.
    PersonPlan &person(int32_t number) { return p_.persons[size_t(number - 1)]; }

    int32_t new_person(Random &random, const std::string &surname = std::string(), char sex = 0) {
        PersonPlan person;
        person.number = int32_t(p_.persons.size()) + 1;
        // The order of the random draws below fixes the output for a given seed. Adding, removing
        // or reordering a draw changes every person planned after it.
        person.sex = sex ? sex : (random.chance(50) ? 'M' : 'F');
        const auto &names = person.sex == 'M' ? MALE : FEMALE;
        person.title = random.chance(8) ? "Dr" : person.sex == 'M' ? "Mr" : random.chance(60) ? "Mrs" : "Ms";
        person.forenames = random.pick(names);
        if (random.chance(40)) person.forenames += " " + random.pick(names);
        person.surname = surname.empty() ? random.pick(SURNAMES) : surname;
        if (random.chance(10)) person.suffix = random.pick(SUFFIXES);
        // With a single forename, find returns npos and substr keeps the whole string. "Mary Anne"
        // gives "Mary".
        person.known_as = person.forenames.substr(0, person.forenames.find(' '));
        person.birth = day(1, 1, 1945) + random.below(50 * 365);
        static const char letters[] = "ABCEGHJKLMNPRSTWXYZ";
        char ni[16];
        // The format is two letters from the 19-letter set, six zero-padded digits and one of A to
        // D: nine characters plus the NUL, within the 16-byte buffer.
        std::snprintf(ni, sizeof ni, "%c%c%06d%c", letters[random.below(19)], letters[random.below(19)],
                      random.below(1000000), "ABCD"[random.below(4)]);
        person.ni_number = ni;
        char reference[16];
        // The format is zero-padded to five digits: person 42 gets "P00042".
        std::snprintf(reference, sizeof reference, "P%05d", person.number);
        person.reference = reference;
        person.changed = day(1, 1, 2024) + random.below(300);
        p_.persons.push_back(person);
        return person.number;
    }

    // A person for a role in the current business: now and then someone already on file
    // (another business's director, say), otherwise a new person.
    int32_t someone(Random &random, int reuse_percent) {
        // Reuse is only attempted. A drawn person who has died, is a sole trader's proprietor
        // (client_recno set) or already has a role in this business is skipped in favour of a new
        // person. reuse_percent is therefore an upper bound.
        if (!p_.persons.empty() && random.chance(reuse_percent)) {
            const int32_t number = random.between(1, int32_t(p_.persons.size()));
            const PersonPlan &known = person(number);
            if (!known.deceased && known.client_recno == 0 &&
                std::find(involved_.begin(), involved_.end(), number) == involved_.end()) {
                // Recording the number keeps someone() from giving the same person two roles in
                // one business.
                involved_.push_back(number);
                return number;
            }
        }
        const int32_t number = new_person(random);
        involved_.push_back(number);
        return number;
    }

    // Organisations are numbered apart from persons: the account-order check tells a person from
    // an organisation with the same number only by the party kind it does not look at.
    int32_t new_organisation() { return ORGANISATION_IDS + ++p_.organisations; }

    // Adds an involvement; a trading one with an account order also becomes a trader of the
    // business. Its involvement number.
    int32_t involve(uint8_t party_type, int32_t party_id, int16_t type, int32_t started, int32_t ended,
                    const std::string &occupation, bool with_order) {
        InvolvementPlan v;
        v.business_id = client_->recno;
        v.involved_type = party_type;
        v.involved_id = party_id;
        v.type = type;
        // Involvement numbers are 1-based positions in p_.involvements. The involvement at index i
        // has number i+1.
        v.number = int32_t(p_.involvements.size()) + 1;
        v.started = started;
        v.ended = ended;
        v.occupation = occupation;
        // Only trading involvements asked for an order get one. Secretaries and the joint spouse
        // stay at 0 and never become traders.
        if (type == INVOLVEMENT_TRADING && with_order) v.account_order = next_order_++;
        if (client_->type == LLP && party_type == PARTY_PERSON) {
            char reference[24];
            // The member reference is the zero-padded involvement number: involvement 37 gives
            // "M000037".
            std::snprintf(reference, sizeof reference, "M%06d", v.number);
            v.member_ref = reference;
        }
        if ((client_->type == LIMITED_COMPANY || client_->type == GROUP) && party_type == PARTY_PERSON &&
            type == INVOLVEMENT_TRADING) {
            char reference[24];
            // The prefix is 100 + recno % 900, always three digits from 100 to 999. For recno
            // 1234: 1234 % 900 = 334, prefix 434, giving "434/D00037" for involvement 37.
            std::snprintf(reference, sizeof reference, "%03d/D%05d", 100 + client_->recno % 900, v.number);
            v.employer_ref = reference;
        }
        p_.involvements.push_back(v);
        ++p_.report.involvements;
        if (v.account_order > 0) {
            // Traders are the involvements with an account order. Later resignations and deaths
            // find them again by that order.
            client_->traders.push_back({party_type, party_id, v.account_order, started, ended});
            ++p_.report.traders;
        }
        return v.number;
    }

    // The result is 1 to most_days days before date, so every such start falls before the client's
    // first period.
    int32_t started_before(Random &random, int32_t date, int most_days) { return date - random.between(1, most_days); }

    // A date in the second period (or the first when there is one only), well inside it.
    int32_t date_in_second_period(Random &random) const {
        // Periods are indexed from 0, so index 1 is the second period.
        const PeriodPlan &period = client_->periods[client_->periods.size() > 1 ? 1 : 0];
        // The day falls at least 30 days after the period start. For a period with end − start =
        // 364 the random offset is bounded by 304. max(1, …) keeps the bound positive for periods
        // of 60 days or fewer.
        return period.start + 30 + random.below(std::max(1, period.end - period.start - 60));
    }

    int32_t another_company(Random &random) {
        std::vector<int32_t> others;
        for (int32_t recno : companies_)
            if (recno != client_->recno) others.push_back(recno);
        // Returns 0 when no other limited company exists. Callers treat 0 as "none" and skip the
        // corporate role.
        return others.empty() ? 0 : random.pick(others);
    }

    void plan_company(Random &random, bool opening) {
        const int directors = opening ? 2 : random.between(1, 3);
        size_t last_director = 0;
        for (int d = 0; d < directors; ++d) {
            // This is the index the next involve() will append at, so after the loop it points at
            // the last director's involvement.
            last_director = p_.involvements.size();
            involve(PARTY_PERSON, someone(random, 15), INVOLVEMENT_TRADING, started_before(random, first_day(), 3000), 0,
                    "Director", true);
        }
        if (opening || random.chance(20)) {
            const int32_t company = another_company(random);
            if (company)
                involve(PARTY_BUSINESS, company, INVOLVEMENT_TRADING, started_before(random, first_day(), 1500), 0,
                        "Corporate Director", true);
        }
        // A resignation needs at least two directors, so the company keeps one throughout.
        if (directors >= 2 && (opening || random.chance(25))) {
            // The last director resigned during the second period; a new one took over.
            const int32_t resigned = date_in_second_period(random);
            // The involvement and its trader entry are separate copies, so both must be ended. The
            // trader is found by its account order, which is unique within this business.
            InvolvementPlan &leaving = p_.involvements[last_director];
            leaving.ended = resigned;
            for (TraderPlan &trader : client_->traders)
                if (trader.account_order == leaving.account_order) trader.ended = resigned;
            // The successor starts the day after the resignation, so there is no gap and no
            // overlap.
            involve(PARTY_PERSON, someone(random, 10), INVOLVEMENT_TRADING, resigned + 1, 0, "Director", true);
        }
        if (opening || random.chance(50))
            involve(PARTY_PERSON, someone(random, 5), INVOLVEMENT_SECRETARY, started_before(random, first_day(), 2000), 0,
                    "Company Secretary", false);
    }

    void plan_sole_trader(Random &random) {
        // The proprietor is always a new person, never reused. Setting client_recno keeps
        // someone() from picking them for any other business.
        const int32_t who = new_person(random);
        involved_.push_back(who);
        person(who).client_recno = client_->recno;
        involve(PARTY_PERSON, who, INVOLVEMENT_TRADING, started_before(random, first_day(), 2500), 0, "Proprietor", true);
    }

    void plan_other(Random &random, bool opening) {
        const int officers = opening ? 2 : random.between(1, 2);
        for (int o = 0; o < officers; ++o)
            involve(PARTY_PERSON, someone(random, 10), INVOLVEMENT_TRADING, started_before(random, first_day(), 2000), 0,
                    o == 0 ? "Chair" : "Treasurer", true);
        if (opening || random.chance(30))
            involve(PARTY_ORGANISATION, new_organisation(), INVOLVEMENT_TRADING,
                    started_before(random, first_day(), 1000), 0, ORGANISATION_ROLES[1], true);
    }

    void plan_charity(Random &random, bool opening) {
        const int trustees = opening ? 3 : random.between(2, 4);
        for (int t = 0; t < trustees; ++t)
            involve(PARTY_PERSON, someone(random, 15), INVOLVEMENT_TRADING, started_before(random, first_day(), 3000), 0,
                    t == 0 ? "Chair of Trustees" : "Trustee", true);
        if (opening || random.chance(25))
            involve(PARTY_ORGANISATION, new_organisation(), INVOLVEMENT_TRADING,
                    started_before(random, first_day(), 1500), 0, ORGANISATION_ROLES[0], true);
    }

    // The partners entered in one business's share records.
    struct Partner {
        uint8_t party_type;
        int32_t id;
        int32_t kind;               // share record kind
        // This index is captured as p_.involvements.size() just before involve() appends the
        // involvement.
        int32_t involvement;        // index into the involvements
    };

    void add_shares(const std::vector<Partner> &partners, int32_t date, Random &random) {
        std::vector<int> weights;
        int total = 0;
        for (size_t i = 0; i < partners.size(); ++i) {
            // All weights are drawn before any share is computed, so the draw count depends only
            // on the number of partners.
            weights.push_back(random.between(1, 4));
            total += weights.back();
        }
        // Shares in hundredths of a per cent, adding up to 100.
        int given = 0;
        for (size_t i = 0; i < partners.size(); ++i) {
            // Each share except the last is truncated and the last takes the remainder, so the set
            // always sums to exactly 10000 hundredths. Weights 1, 2 and 4 (total 7) give 1428,
            // 2857 and 10000 − 4285 = 5715, that is 14.28, 28.57 and 57.15.
            const int hundredths = i + 1 == partners.size() ? 10000 - given : 10000 * weights[i] / total;
            given += hundredths;
            SharePlan share;
            share.kind = partners[i].kind;
            share.business = client_->recno;
            share.partner = partners[i].id;
            share.date = date;
            share.share = hundredths / 100.0;
            p_.shares.push_back(share);
            ++p_.report.shares;
        }
    }

    void plan_partnership(Random &random, bool showcase) {
        const bool llp = client_->type == LLP;
        // The showcase has exactly three person partners, all new because its reuse chance below
        // is 0.
        const int persons = showcase ? 3 : random.between(2, llp ? 5 : 4);
        std::vector<Partner> partners;
        const char *role = llp ? "Designated Member" : "Partner";
        for (int i = 0; i < persons; ++i) {
            const int32_t who = someone(random, showcase ? 0 : 5);
            partners.push_back({PARTY_PERSON, who, SHARE_KIND_PERSON, int32_t(p_.involvements.size())});
            involve(PARTY_PERSON, who, INVOLVEMENT_TRADING, started_before(random, first_day(), 2500), 0,
                    i < 2 || !llp ? role : "Member", true);
        }
        // Organisation partners occur only in partnerships. Corporate members drawn from the
        // practice's companies occur only in LLPs.
        if (!llp && (showcase || random.chance(30))) {
            const int32_t organisation = new_organisation();
            partners.push_back({PARTY_ORGANISATION, organisation, SHARE_KIND_ORGANISATION, int32_t(p_.involvements.size())});
            involve(PARTY_ORGANISATION, organisation, INVOLVEMENT_TRADING, started_before(random, first_day(), 1000), 0,
                    "Corporate Partner", true);
        }
        if (llp && random.chance(40)) {
            const int32_t company = another_company(random);
            if (company) {
                partners.push_back({PARTY_BUSINESS, company, SHARE_KIND_BUSINESS, int32_t(p_.involvements.size())});
                involve(PARTY_BUSINESS, company, INVOLVEMENT_TRADING, started_before(random, first_day(), 1000), 0,
                        "Corporate Member", true);
            }
        }
        // The index of the first share of the set dated first_day(). add_shares appends in partner
        // order, so it belongs to partners[0].
        const size_t first_share = p_.shares.size();
        add_shares(partners, first_day(), random);
        // Each business gets two dated share sets: one from its first day and one from a day in
        // its second period.
        add_shares(partners, date_in_second_period(random), random);
        if (!showcase) return;

        // The first partner shares jointly with a spouse, who is involved without an account order.
        const int32_t spouse = new_person(random, person(partners[0].id).surname,
                                          person(partners[0].id).sex == 'M' ? 'F' : 'M');
        // The spouse shares the partner's surname and is of the opposite sex. They are involved
        // with no account order, so they are not a trader.
        involved_.push_back(spouse);
        involve(PARTY_PERSON, spouse, INVOLVEMENT_TRADING, started_before(random, first_day(), 500), 0, "Partner (joint)",
                false);
        SharePlan &joint = p_.shares[first_share];
        joint.joint_partner = spouse;
        // 60 and 40 per cent of the joint share, summing to 100.
        joint.split_first = 60.0;
        joint.split_second = 40.0;
        joint.text = "Joint share with spouse";

        // The last partner who is a person died in the last period; the others share from the
        // next day.
        const Partner deceased = partners[size_t(persons - 1)];
        const PeriodPlan &last = client_->periods.back();
        // The death falls 100 days after the start of the last period.
        const int32_t died = last.start + 100;
        // Once marked deceased, the person is never reused by someone() for later businesses.
        PersonPlan &gone = person(deceased.id);
        gone.deceased = true;
        gone.ceased = died;
        // The person partners fill the first `persons` slots of partners, so partners[persons-1]
        // is the last person. Its stored index reaches the matching involvement directly.
        InvolvementPlan &ended = p_.involvements[size_t(deceased.involvement)];
        ended.ended = died;
        for (TraderPlan &trader : client_->traders)
            if (trader.account_order == ended.account_order) trader.ended = died;
        std::vector<Partner> remaining;
        for (const Partner &partner : partners)
            if (partner.id != deceased.id || partner.party_type != PARTY_PERSON) remaining.push_back(partner);
        // The surviving partners get a third set dated the day after the death, with freshly drawn
        // weights.
        add_shares(remaining, died + 1, random);
    }
};

}  // namespace

void plan_people(Practice &practice) {
    PeoplePlanner planner(practice);
    // The clients are planned in their vector order, which fixes person, organisation and
    // involvement numbering.
    for (ClientPlan &client : practice.clients) planner.plan(client);
    practice.report.persons = int(practice.persons.size());
}

// Writes three files in turn. Each block ends its own file before the next begins.
void write_people(Practice &practice) {
    RecordBuilder record;
    {
        RecordFile file(practice.data_folder, "QDAT1101.QXL");
        // Persons are written in vector order, which is their number order.
        for (const PersonPlan &person : practice.persons) {
            record.reset(PERSON_RECORD_SIZE);
            record.i32(PERSON_NUMBER, person.number);
            record.text(PERSON_TITLE, PERSON_TITLE_SIZE, person.title);
            record.text(PERSON_FORENAMES, PERSON_FORENAMES_SIZE, person.forenames);
            record.text(PERSON_SURNAME, PERSON_SURNAME_SIZE, person.surname);
            record.text(PERSON_SUFFIX, PERSON_SUFFIX_SIZE, person.suffix);
            record.text(PERSON_KNOWN_AS, PERSON_KNOWN_AS_SIZE, person.known_as);
            record.i32(PERSON_DATE_OF_BIRTH, person.birth);
            record.text(PERSON_NI_NUMBER, PERSON_NI_NUMBER_SIZE, person.ni_number);
            record.text(PERSON_REFERENCE, PERSON_REFERENCE_SIZE, person.reference);
            record.i32(PERSON_CLIENT_RECNO, person.client_recno);
            record.byte(PERSON_SEX, uint8_t(person.sex));
            record.byte(PERSON_DECEASED, person.deceased ? 1 : 0);
            record.byte(PERSON_TRADER_FLAG, person.trader_flag);
            record.i32(PERSON_DATE_CHANGED, person.changed);
            record.i32(PERSON_DATE_CEASED, person.ceased);
            file.insert(record);
        }
        file.close();
        count_file(practice);
    }
    {
        // Through the practice-database classes, in key 0 order (involved party, start, number).
        std::vector<const InvolvementPlan *> order;
        // The vector holds pointers into practice.involvements, which stays unchanged while they
        // are used.
        for (const InvolvementPlan &v : practice.involvements) order.push_back(&v);
        std::sort(order.begin(), order.end(), [](const InvolvementPlan *a, const InvolvementPlan *b) {
            return std::tie(a->involved_type, a->involved_id, a->started, a->number) <
                   std::tie(b->involved_type, b->involved_id, b->started, b->number);
        });
        unsigned char *fixed = nullptr, *key = nullptr, *variable = nullptr;
        // The database object is given the addresses of the three buffer pointers. Each record is
        // later copied into `fixed` before fa_insert.
        PM_DBASE database(&fixed, &key, &variable);
        // A failed open throws and stops the whole write, reporting the record manager's status.
        if (database.open_status() != BT_OK)
            throw SampleError("cannot open the involvements file QDAT2021.QXL: record manager status " +
                              std::to_string(database.open_status()));
        FA_BASIC *access = database.access_pointer();
        for (const InvolvementPlan *v : order) {
            record.reset(INVOLVEMENT_RECORD_SIZE);
            record.byte(INVOLVEMENT_BUSINESS_TYPE, PARTY_BUSINESS);
            record.i32(INVOLVEMENT_BUSINESS_ID, v->business_id);
            record.byte(INVOLVEMENT_INVOLVED_TYPE, v->involved_type);
            record.i32(INVOLVEMENT_INVOLVED_ID, v->involved_id);
            record.i16(INVOLVEMENT_TYPE, v->type);
            record.i32(INVOLVEMENT_NUMBER, v->number);
            record.i32(INVOLVEMENT_DATE_STARTED, v->started);
            // Fields after the fixed part are placed at INVOLVEMENT_FIXED_SIZE plus their own
            // offset, within one record of INVOLVEMENT_RECORD_SIZE bytes.
            const size_t var = INVOLVEMENT_FIXED_SIZE;
            record.i32(var + INVOLVEMENT_DATE_ENDED, v->ended);
            record.text(var + INVOLVEMENT_OCCUPATION, INVOLVEMENT_OCCUPATION_SIZE, v->occupation);
            record.text(var + INVOLVEMENT_EMPLOYER_REF, INVOLVEMENT_EMPLOYER_REF_SIZE, v->employer_ref);
            record.text(var + INVOLVEMENT_MEMBER_REF, INVOLVEMENT_MEMBER_REF_SIZE, v->member_ref);
            record.i32(var + INVOLVEMENT_ACCOUNT_ORDER, v->account_order);
            record.i32(var + INVOLVEMENT_FLAGS, int32_t(v->flags));
            std::memcpy(fixed, record.data(), INVOLVEMENT_RECORD_SIZE);
            // Each insert is checked. The first failure throws with the involvement number and
            // status, and the records already inserted stay in the file.
            const int status = access->fa_insert();
            if (status != BT_OK)
                throw SampleError("cannot write involvement " + std::to_string(v->number) +
                                  " to QDAT2021.QXL: record manager status " + std::to_string(status));
        }
        count_file(practice);
    }
    // Key 0 order: kind, business, date, partner.
    std::vector<const SharePlan *> order;
    for (const SharePlan &s : practice.shares) order.push_back(&s);
    std::sort(order.begin(), order.end(), [](const SharePlan *a, const SharePlan *b) {
        return std::tie(a->kind, a->business, a->date, a->partner) < std::tie(b->kind, b->business, b->date, b->partner);
    });
    RecordFile file(practice.data_folder, "QDAT3001.QXL");
    for (const SharePlan *s : order) {
        // The fixed part holds the key fields. The packed items are appended after it.
        record.reset(SHARE_FIXED_SIZE);
        record.i32(SHARE_KIND, s->kind);
        record.i32(SHARE_BUSINESS_RECNO, s->business);
        record.i32(SHARE_PARTNER_ID, s->partner);
        record.i32(SHARE_DATE, s->date);
        // Value-initialised, so fields left unset are zero.
        ShareItems items{};
        put_i32(items.business_recno, s->business);
        put_i32(items.partner_id, s->partner);
        put_i32(items.date, s->date);
        put_i16(items.flags, int16_t(s->flags));
        put_double_le(items.share, s->share);
        put_i32(items.joint_partner, s->joint_partner);
        // At most size − 1 bytes are copied, so the last byte of items.text always stays zero as a
        // terminator.
        std::memcpy(items.text, s->text.data(), std::min(s->text.size(), sizeof items.text - 1));
        put_double_le(items.split_first, s->split_first);
        put_double_le(items.split_second, s->split_second);
        FIELD_TABLE table[10];
        share_field_table(items, table);
        unsigned char packed[SHARE_RECORD_CAPACITY];
        // The packed items may use only the capacity left after the fixed part. A negative result
        // means they did not fit.
        const int written = pack_field_items(FTAB_LONG_TAGS, table, packed, SHARE_RECORD_CAPACITY - SHARE_ITEMS);
        if (written < 0) throw SampleError("a share record does not fit in " + std::to_string(SHARE_RECORD_CAPACITY) + " bytes");
        // Only the bytes actually packed are appended, so each record's length varies with its
        // filled fields.
        record.append(packed, size_t(written));
        file.insert(record);
    }
    file.close();
    count_file(practice);
}

}  // namespace qxabak::sample
