/*
 * Reads person records by number and turns them into PersonDetails with a composed display name.
 * The name joins title, forenames and surname, each trimmed of blanks, with single spaces. It is
 * then cut to the display length, and the deceased suffix is added only if it still fits. A read
 * on a closed file opens the file for that read alone and closes it again.
 */
#include "person_file.h"

#include "catalogue.h"

#include <cstring>
#include <string>

DataFile g_person_file{"qdat1101.qxl", FileFolder::Data, PERSON_RECORD_SIZE, {}, 0, {}, {}};

namespace {

// A text field without its leading and trailing blanks.
std::string trimmed(const unsigned char *field, size_t width) {
    const char *text = reinterpret_cast<const char *>(field);
    // The field is read as text ending at a NUL or at width - 1 bytes, so a field filled to its
    // width still ends.
    size_t end = strnlen(text, width - 1);
    size_t begin = 0;
    while (begin < end && text[begin] == ' ') ++begin;
    while (end > begin && text[end - 1] == ' ') --end;
    return std::string(text + begin, end - begin);
}

}  // namespace

int OpenPersonFile() { return OpenCountedFile(g_person_file); }

int ClosePersonFile(int argument) { return CloseCountedFile(g_person_file, argument); }

void ComposePersonName(const unsigned char *record, char *name_out) {
    std::string name;
    for (const std::string &part : {trimmed(record + PERSON_TITLE, PERSON_TITLE_SIZE),
                                    trimmed(record + PERSON_FORENAMES, PERSON_FORENAMES_SIZE),
                                    trimmed(record + PERSON_SURNAME, PERSON_SURNAME_SIZE)}) {
        // An empty part adds neither text nor a space. A person with no forenames gives title, one
        // space, then surname.
        if (part.empty()) continue;
        if (!name.empty()) name += ' ';
        name += part;
    }
    // The name is cut before the suffix is considered, so a name cut to full length never gets the
    // suffix.
    if (name.size() > size_t(PERSON_DISPLAY_NAME_LENGTH)) name.resize(PERSON_DISPLAY_NAME_LENGTH);
    // Example: with a limit of 30 and a 4-character suffix, a 26-character name takes the suffix
    // and a 27-character one does not.
    if (record[PERSON_DECEASED] != 0 &&
        name.size() + std::strlen(PERSON_DECEASED_SUFFIX) <= size_t(PERSON_DISPLAY_NAME_LENGTH))
        name += PERSON_DECEASED_SUFFIX;
    // The terminator is copied too, so name_out needs PERSON_DISPLAY_NAME_LENGTH + 1 bytes.
    std::memcpy(name_out, name.c_str(), name.size() + 1);
}

void PersonFromRecord(const unsigned char *record, PersonDetails *details) {
    details->number = get_i32(record + PERSON_NUMBER);
    details->deceased = record[PERSON_DECEASED] != 0;
    details->trader_flag = record[PERSON_TRADER_FLAG];
    details->date_ceased = get_i32(record + PERSON_DATE_CEASED);
    ComposePersonName(record, details->display_name);
}

int ReadPerson(int32_t person_number, PersonDetails *details) {
    unsigned char key[PERSON_KEY_SIZE];
    put_i32(key, person_number);
    // A record stored shorter than the layout reads with its missing tail as zeros.
    std::memset(g_person_file.record, 0, PERSON_RECORD_SIZE);
    int status = ReadDataFile(g_person_file, BT_GET_EQUAL, key, sizeof key);
    // A closed file is opened only for this read and closed straight after, so it stays closed for
    // the caller.
    if (status == BT_FILE_NOT_OPEN) {
        status = OpenDataFile(g_person_file);
        if (status != BT_OK) return status;
        status = ReadDataFile(g_person_file, BT_GET_EQUAL, key, sizeof key);
        // Read only: a commit failure this close meets belongs to the files that wrote, which answer with it.
        (void)BOP(BT_CLOSE, &g_person_file.block, 0);
    }
    // details may be null, which reads the record without filling details. The status is returned
    // either way.
    if (status == BT_OK && details) PersonFromRecord(g_person_file.record, details);
    return status;
}
