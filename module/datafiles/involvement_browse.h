// The involvement browse: reads the next involvement of a party, or within a business, from the
// practice database's involvements file, optionally stepping over involved parties of the wrong
// record type, and copies the record found into the module-wide current-involvement record.
#pragma once

#include "layout_people.h"

#include <cstdint>

// Which involved parties a browse keeps (on key 1; key 0 browses keep every record), and the
// record type byte it puts at the start of the key for key selectors 1, 2 and 3.
enum class InvolvementVariant {
    Persons,        // 1 / 2 / 5; keeps involved parties of record type 1 (filter mode 1)
    All,            // 1 / 2 / 5; keeps every record (filter mode 3)
    Type2Parties,   // 2 / 2 / 2; steps over involved record types 1 and 5 (filter mode 2, value 2)
    Type5Parties,   // 5 / 2 / 5; steps over involved record types 1 and 2 (filter mode 2, value 5)
};

// Key selectors.
constexpr int INVOLVEMENTS_OF_PARTY = 1;        // key 0: the involvements of one involved party
constexpr int INVOLVEMENTS_IN_BUSINESS = 2;     // key 1: the involvements within one business
constexpr int INVOLVEMENTS_IN_BUSINESS_5 = 3;   // key 1 with the record type byte of selector 3

// The record the last successful browse found.
struct CurrentInvolvement {
    int32_t involved_id = 0;
    int32_t involved_type = 0;          // record type of the involved party
    int32_t business_id = 0;
    int32_t involvement_no = 0;
    int32_t date_started = 0;
    int32_t date_ended = 0;
    int32_t status = 0;                 // involvement type in the older (status) numbering
    char occupation[INVOLVEMENT_OCCUPATION_SIZE] = {};
    char employer_ref[INVOLVEMENT_EMPLOYER_REF_SIZE] = {};
    char member_ref[INVOLVEMENT_MEMBER_REF_SIZE] = {};
    int32_t account_order = 0;
    unsigned char carried[INVOLVEMENT_CARRIED_SIZE] = {};
    int32_t year = 0;
    // Bit 0 is set by a record with flag 0 and kept (with every other bit) until a record
    // without it clears the whole word; bits 1 and 2 follow the record's flags 1 and 2.
    uint32_t flags = 0;
};

extern CurrentInvolvement g_involvement;

// Browse state of the last call.
struct InvolvementBrowseState {
    uint8_t record_type = 0;    // the record type byte put at the start of the key
    int filter_mode = 0;        // 1 persons only, 2 one kind of non-person party, 3 every record
    int filter_value = 0;       // mode 2: the record type kept (2 or 5)
};

extern InvolvementBrowseState g_involvement_browse;

// Reads one involvement and returns the record manager's status: 0 found (g_involvement now
// holds it), 4 when the record reached belongs to another party (another id, or another record
// type than the key's record type byte), other statuses as the record
// manager gives them (9 at the end of the file); on any non-zero status g_involvement is left as
// it was.
//   operation      a get operation (8 get greater and 10 get less walk forward and backward
//                  from the key values given; 5 reads one involvement); a value above 100
//                  carries a lock bias in its hundreds (108 = 8 with a bias of 100).
//   key_selector   INVOLVEMENTS_OF_PARTY: key 0 from (party, date started, involvement
//                  number); INVOLVEMENTS_IN_BUSINESS(_5): key 1 from (party, status converted to
//                  the current type numbering, date started, involvement number). Other values
//                  give status 6 (invalid key number).
// A record stepped over by the filter is gone past: the browse reads on from its key with the
// same operation and lock bias (get greater or equal and get first go on as get greater, get less
// or equal and get last as get less, so that the record is not found again; a get equal whose
// record is stepped over gives 4).
// Walk by calling again with the same operation and the key values of the record just found.
// The business file's record buffer is left holding the business it held before the call.
int BrowseInvolvements(InvolvementVariant variant, int operation, int key_selector, int32_t party_id,
                       int32_t involvement_no, int32_t status, int32_t date_started);
