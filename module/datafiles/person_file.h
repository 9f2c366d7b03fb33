// The persons file "qdat1101.qxl" (layout in layout_people.h): one record per person, read by
// person number.
#pragma once

#include "datafile.h"
#include "layout_people.h"

#include <cstdint>

extern DataFile g_person_file;

// What the module uses of a person.
struct PersonDetails {
    int32_t number = 0;
    bool deceased = false;
    uint8_t trader_flag = 0;            // the byte at offset 162
    int32_t date_ceased = 0;            // the date at offset 167; 0 = none
    char display_name[PERSON_DISPLAY_NAME_LENGTH + 1] = {};
};

// Reference-counted open and close of the persons file (in the data folder).
int OpenPersonFile();
// The close's argument as for CloseCountedFile: -1 closes whatever the count, 1 reports a failure.
int ClosePersonFile(int argument = 0);

// Reads a person (get equal on the person number) into g_person_file.record, which is cleared
// first (a person that cannot be read leaves zeros there), and, when `details` is given and the
// read succeeded, fills it. Works whether or not the file is open:
// a closed file is opened for the one read and closed again. The record manager's status
// (4 when there is no such person).
int ReadPerson(int32_t person_number, PersonDetails *details = nullptr);

// The details of a person record (PERSON_RECORD_SIZE bytes).
void PersonFromRecord(const unsigned char *record, PersonDetails *details);

// The display name of a person record: title, forenames and surname joined by single blanks, at
// most 40 characters, with " (deceased)" added when the person is so marked and it fits.
// `name_out` holds at least PERSON_DISPLAY_NAME_LENGTH + 1 bytes.
void ComposePersonName(const unsigned char *record, char *name_out);
