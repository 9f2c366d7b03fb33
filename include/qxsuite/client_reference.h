// The suite's client reference, as the suite hands it to the accounts-production components: byte
// 0 the record type of the party (2, a business), bytes 1 to 4 its business record number,
// little-endian. Passed by value.
#pragma once

struct PMCO_INT_REF {
    unsigned char bytes[5];
};
constexpr unsigned char PMCO_BUSINESS_PARTY = 2;
constexpr int PMCO_BUSINESS_RECNO = 1;   // offset of the business record number
