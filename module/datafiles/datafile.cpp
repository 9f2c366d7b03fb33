#include "datafile.h"

#include "catalogue.h"
#include "client_context.h"

#include <cctype>
#include <algorithm>
#include <cstring>

ConfigRecord g_config;

namespace {

void upper_case(char *text) {
    for (; *text; ++text) *text = char(std::toupper(static_cast<unsigned char>(*text)));
}

bool is_post_template(const char *name) { return std::strncmp(name, "xxxxyyy", 7) == 0; }

bool is_chart_template(const char *name) {
    const size_t n = std::strlen(name);
    return n >= 8 && std::strncmp(name + 4, "xxxx", 4) == 0;
}

void prepare_block(DataFile &file, const char *chart_code, const char *post_code) {
    FileBlock &b = file.block;
    BuildFileName(file.name_template, chart_code, post_code, b.name);
    char folder[BT_MAX_PATH];
    if (file.folder == FileFolder::Post)
        Set_Post_Path_file020(&g_config.paths, folder);
    else
        std::strcpy(folder, g_config.paths.data_folder);
    Set_Path_btrv020(b.path, folder, b.name);
    std::strcpy(b.owner, BT_MODULE_OWNER);
    b.data = file.record;
    b.buffer_size = sizeof file.record;
    b.data_length = file.record_size;
    b.key = file.key;
}

}  // namespace

void BuildFileName(const char *name_template, const char *chart_code, const char *post_code, char *name_out) {
    std::strncpy(name_out, name_template, BT_MAX_NAME - 1);
    name_out[BT_MAX_NAME - 1] = 0;
    if (is_post_template(name_template)) {
        std::memcpy(name_out, chart_code, std::min<size_t>(4, std::strlen(chart_code)));
        upper_case(name_out);
        std::memcpy(name_out + 4, post_code, 3);
        if (!std::strchr(name_out, '.')) std::strcat(name_out, ".QXL");
        upper_case(name_out);
        return;
    }
    upper_case(name_out);
    if (is_chart_template(name_template)) std::memcpy(name_out + 4, chart_code, std::min<size_t>(4, std::strlen(chart_code)));
}

int OpenDataFile(DataFile &file, const char *chart_code, const char *post_code) {
    prepare_block(file, chart_code ? chart_code : "", post_code ? post_code : "   ");
    return BOP(BT_OPEN, &file.block, 0);
}

int OpenCountedFile(DataFile &file, const char *chart_code, const char *post_code) {
    if (file.open_count == 0) {
        const int status = OpenDataFile(file, chart_code, post_code);
        if (status != BT_OK) {
            Report_BOP_Error_btrv020(&file.block);
            return status;   // a failed open is not counted, so the next open tries again
        }
    }
    ++file.open_count;
    return BT_OK;
}

int CloseCountedFile(DataFile &file, int argument) {
    if (argument < 0 && file.open_count > 0) file.open_count = 1;
    if (file.open_count == 0) return BT_OK;
    if (--file.open_count > 0) return BT_OK;
    const int status = BOP(BT_CLOSE, &file.block, 0);
    if (argument > 0 && status != BT_OK && status != BT_FILE_NOT_OPEN) Report_BOP_Error_btrv020(&file.block);
    return status;
}

int OpenOrCreateDataFile(DataFile &file, const char *chart_code, const char *post_code) {
    int status = OpenDataFile(file, chart_code, post_code);
    if (status == BT_OK) return status;
    const int open_status = status;
    if (SessionAccessLevel() & 11) Report_BTRV_Error_btrv020(BT_OPEN, open_status, file.block.path);
    unsigned char spec[1024];
    const int length = catalogue_file_spec(file.block.name, spec, sizeof spec);
    if (length == 0) return open_status;
    PositionBlock position{};
    uint32_t spec_length = uint32_t(length);
    status = QXWinBTRV(BT_CREATE, &position, spec, &spec_length, file.block.path, -1);
    if (status == BT_FILE_ALREADY_EXISTS) {
        Report_BTRV_Error_btrv020(BT_OPEN, open_status, file.block.path);
    } else if (status != BT_OK) {
        Report_BTRV_Error_btrv020(BT_CREATE, status, file.block.path);
        return status;
    }
    status = BOP(BT_OPEN, &file.block, 0);
    if (status == BT_OK) {
        BOP(BT_SET_OWNER, &file.block, 0);
        BOP(BT_CLOSE, &file.block, 0);
        status = BOP(BT_OPEN, &file.block, 0);
    }
    if (status != BT_OK) Report_BOP_Error_btrv020(&file.block);
    return status;
}

int ReadDataFile(DataFile &file, int operation, const void *key, int key_size, int key_number) {
    std::memset(file.key, 0, sizeof file.key);
    if (key && key_size > 0) std::memcpy(file.key, key, std::min<size_t>(size_t(key_size), sizeof file.key));
    file.block.buffer_size = sizeof file.record;
    return BOP(operation, &file.block, key_number);
}
