// The section writers of an extract: each takes the open extract file's handle (and, where it
// reads the account periods, the run's prefill handle), writes its titled section or sections
// and returns a status: 0 = success, otherwise the first failure it met (1 for a failed write, or
// a record-manager status). A non-zero status fails the extract.
#pragma once

#include <cstdint>

// ---- post-file family sections (post_sections.cpp) ----------------------------------------------
// Section 1: the "P" or "G" post file with portable references; `title` is the file's path.
int WritePostingSection(int handle, const char *title);
// Sections 2 to 5: every record of the "Q", "M" (periods made portable), "N" and "B" files.
int WritePartnerSharesSection(int handle, const char *title);     // "Q"
int WriteAdjustmentsSection(int handle, const char *title);       // "M"
int WriteAdjustmentSharesSection(int handle, const char *title);  // "N"
int WritePostTaxSection(int handle, const char *title);           // "B"

// ---- involvement table (involvement_table.cpp) --------------------------------------------------
// Built just before section 1, freed at the end of the run. 0 when a table exists, 1 otherwise.
int BuildInvolvementTable(int bulk);
void FreeInvolvementTable();
// Mode 1: the slot's flag is clear (a person); mode 0: set (a party). The account order number
// of the first matching entry, and its kind in *kind; 0xFFFFFFFF (kind unchanged) when none.
uint32_t LookUpInvolvement(int mode, int32_t trader, int32_t *kind);

// ---- associated data (one source per kind) ------------------------------------------------------
int WritePeriodPracticeData(int handle, int prefill);               // section 6
int WriteFVariables(int handle, int prefill);                       // section 7
int WriteSpecificDescriptions(int options, int handle);             // section 9
int WriteFixedAssets(int handle, int prefill);                      // section 10
int WriteSectors(int handle);                                       // section 11
int WriteBasisOfAllocation(int handle);                             // section 12
int WriteSupportCosts(int handle);                                  // section 13
int WriteBuildingAllowances(int handle);                            // section 14
int WriteLeasedCars(int handle);                                    // section 15
int WriteBusinessTax(int handle);                                   // section 16

// Description sets of the specific descriptions (section 9): the letter a chart option mask
// chooses for a business, the letter of one variant, and the record type of a letter.
char ChooseDescriptionSet(int business_type, uint32_t option_mask, int32_t business_recno);
char ChooseDescriptionSetVariant(int business_type, uint32_t option_mask, int32_t business_recno, int variant);
int MapDescriptionSet(char letter);

// ---- interop and client dates (interop_sections.cpp) --------------------------------------------
// Sections 8 and 18: the interop library's blobs. Kind: 5 when the business type is 6, else 2.
int ExtractIXBRL(int handle, int32_t business_recno, int kind);
int ExtractMultipleTrades(int handle, int32_t business_recno, int kind);
// Section 17: the three client dates. 0 when written, 1 otherwise.
int WriteClientDates(int handle, int32_t business_recno);
