/*
 * Builds on the DataFile helpers for the files of one chart and post-file code. Opening and
 * closing pass straight through. Deleting assembles a name from the two codes and the family
 * letter. The title path uses the current client's codes, not any the file was opened with.
 */
#include "post_family.h"

#include "client_context.h"
#include "post_locks.h"

#include <cctype>
#include <cstring>

int OpenPostFamilyFile(DataFile &file, const char *chart_code, const char *post_code, bool release_locks) {
    if (release_locks) ReleasePostLocks();
    file.open_count = 0;
    return OpenDataFile(file, chart_code, post_code);
}

int ClosePostFamilyFile(DataFile &file, int report) { return CloseDataFile(file, report); }

void DeletePostFamily(char letter, const char *chart_code, const char *post_code) {
    if (Check_Access_btrv020_ex(g_client.session, 11, 1, g_client.business_type) != BT_OK) return;
    // Zero-filled so each strlen below finds the end of what was copied; a chart code shorter than
    // 4 lets the post-file code start earlier, so "AB", "0A1" and letter 'P' give "AB0A1P".
    char name[BT_MAX_NAME] = {};
    std::memcpy(name, chart_code, strnlen(chart_code, 4));
    std::memcpy(name + std::strlen(name), post_code, strnlen(post_code, 3));
    const size_t at = std::strlen(name);
    name[at] = letter;
    for (char *c = name; *c; ++c) *c = char(std::toupper(static_cast<unsigned char>(*c)));
    std::strcat(name, CICOREIsUsingSQL() ? ".QXL" : ".*");
    char folder[BT_MAX_PATH];
    Set_Post_Path_file020(&g_config.paths, folder);
    // How many files the family had does not matter: none is left.
    (void)Delete_File_file010(folder, name);
}

namespace {

bool letters_and_digits(const char *code, size_t length) {
    // strnlen stops at length, so a longer code passes on its first length characters alone, which
    // are all DeletePostFamily copies; a shorter code or null fails.
    if (!code || strnlen(code, length) != length) return false;
    for (size_t i = 0; i < length; ++i)
        if (!std::isalnum(static_cast<unsigned char>(code[i]))) return false;
    return true;
}

}  // namespace

bool DeletePostFamilyExactly(char letter, const char *chart_code, const char *post_code) {
    if (!letters_and_digits(chart_code, 4) || !letters_and_digits(post_code, 3)) return false;
    DeletePostFamily(letter, chart_code, post_code);
    return true;
}

void PostFamilyTitlePath(const DataFile &file, char *out) {
    char name[BT_MAX_NAME];
    BuildFileName(file.name_template, g_client.chart_code, g_client.post_file_code, name);
    char folder[BT_MAX_PATH];
    Set_Post_Path_file020(&g_config.paths, folder);
    Set_Path_btrv020(out, folder, name);
}
