// Working block, module instance, configuration, session and window-session values.
#include "host_internal.h"

#include "rm_engine.h"
#include "rm_names.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

HINSTANCE module_instance = nullptr;
std::string winsession_folder;

// Cuts the text to capacity-1 bytes and always terminates it; capacity must be at least 1.
void copy_text(char *out, size_t capacity, const std::string &text) {
    const size_t n = std::min(text.size(), capacity - 1);
    std::memcpy(out, text.data(), n);
    out[n] = 0;
}

bool is_folder(const std::string &path) {
    struct stat st {};
    // An empty path stands for the current folder.
    return stat(path.empty() ? "." : path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Points the record manager at the configured back end; files stay open when nothing changed.
void apply_backend(const ConfigRecord &config) {
    qx::rm::Environment env;
    env.backend = config.backend_sql ? qx::rm::Backend::Sql : qx::rm::Backend::File;
    env.data_folder = config.paths.data_folder;
    env.sql_database = config.sql_database;
    const qx::rm::Environment &now = qx::rm::environment();
    // The record manager is reconfigured only when the back end, data folder or database differs,
    // so unchanged settings keep open files open.
    if (now.backend != env.backend || now.data_folder != env.data_folder || now.sql_database != env.sql_database)
        qx::rm::configure(env);
}

std::string winsession_path(const unsigned char *session) {
    const uint32_t staff = session ? session_get32(session, SESSION_STAFF_ID) : 0;
    // Staff number 0 is used when there is no session. The folder is the one last given to
    // Get_AP_Winsession_sint999.
    return qx::rm::join_path(winsession_folder, "QXWINSES." + std::to_string(staff));
}

// Gives two lowercase digits per byte, high nibble first: 0x3A becomes "3a".
std::string to_hex(const unsigned char *bytes, int size) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (int i = 0; i < size; ++i) {
        hex += digits[bytes[i] >> 4];
        hex += digits[bytes[i] & 15];
    }
    return hex;
}

bool from_hex(const std::string &hex, unsigned char *bytes, int size) {
    // Exactly two digits per byte are needed. A bad digit stops the parse, with the bytes before
    // it already written.
    if (int(hex.size()) != size * 2) return false;
    for (int i = 0; i < size; ++i) {
        const char pair[3] = {hex[size_t(2 * i)], hex[size_t(2 * i + 1)], 0};
        if (!std::isxdigit(static_cast<unsigned char>(pair[0])) || !std::isxdigit(static_cast<unsigned char>(pair[1])))
            return false;
        bytes[i] = static_cast<unsigned char>(std::strtoul(pair, nullptr, 16));
    }
    return true;
}

}  // namespace

uint16_t session_get16(const unsigned char *record, int offset) {
    // Little-endian: the byte at `offset` is the low one.
    return uint16_t(record[offset] | (record[offset + 1] << 8));
}

uint32_t session_get32(const unsigned char *record, int offset) {
    return uint32_t(record[offset]) | (uint32_t(record[offset + 1]) << 8) | (uint32_t(record[offset + 2]) << 16) |
           (uint32_t(record[offset + 3]) << 24);
}

void session_set16(unsigned char *record, int offset, uint16_t value) {
    record[offset] = uint8_t(value);
    record[offset + 1] = uint8_t(value >> 8);
}

void session_set32(unsigned char *record, int offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) record[offset + i] = uint8_t(value >> (8 * i));
}

qxdllctl *_qxbc_init_struct(qxdllctl *host, int size, int, const char *, int) {
    if (!host || size <= 0) return nullptr;
    // The new block copies the host's and then records its own size. It comes from calloc, and
    // _qxbc_free_struct releases it with free.
    auto *block = static_cast<qxdllctl *>(std::calloc(1, sizeof(qxdllctl)));
    if (!block) return nullptr;
    *block = *host;
    block->size = uint32_t(sizeof(qxdllctl));
    return block;
}

void _qxbc_free_struct(qxdllctl *host, qxdllctl *block, const char *, int) {
    if (!block) return;
    // Only `started` is handed back to the host's block before the copy is freed.
    if (host) host->started = block->started;
    std::free(block);
}

void qx_setinstance(HINSTANCE instance) { module_instance = instance; }
HINSTANCE qx_getinstance(void) { return module_instance; }

int config_read_conf010(ConfigRecord *config) {
    using namespace qx::host;
    if (!config) return 0;
    const Options &opt = options();
    // These checks come before the memset, so a failure leaves `config` untouched.
    if (!is_folder(opt.data_folder) || !load_settings()) return 0;
    std::memset(config, 0, sizeof *config);
    copy_text(config->paths.data_folder, sizeof config->paths.data_folder, opt.data_folder);
    // A command option wins over the stored setting, and the post folder falls back to the data
    // folder.
    std::string post = opt.post_folder.empty() ? setting("post_folder") : opt.post_folder;
    if (post.empty()) post = opt.data_folder;
    copy_text(config->paths.post_folder, sizeof config->paths.post_folder, post);
    const std::string backend = opt.backend.empty() ? setting("backend") : opt.backend;
    // Only the exact text "sql" selects the SQL back end; anything else, including an empty
    // setting, gives the file back end.
    config->backend_sql = backend == "sql" ? 1 : 0;
    std::string database = opt.sql_database.empty() ? setting("sql_database") : opt.sql_database;
    // With no database configured, practice.db in the data folder is used.
    if (database.empty()) database = qx::rm::join_path(opt.data_folder, "practice.db");
    copy_text(config->sql_database, sizeof config->sql_database, database);
    apply_backend(*config);
    return 1;
}

int GetSessionBlock(unsigned char *block) {
    const unsigned char *s = qx::host::session();
    if (!s || !block) return 0;
    // The block is cleared first, so bytes 2–3, 12–13 and 21–24, which nothing below writes, stay
    // zero.
    std::memset(block, 0, SESSION_BLOCK_SIZE);
    session_set16(block, 0, session_get16(s, SESSION_USER_WORD));
    session_set16(block, 4, session_get16(s, SESSION_USER_WORD2));
    session_set32(block, 6, session_get32(s, SESSION_STAFF_ID));
    session_set16(block, 10, session_get16(s, SESSION_STD_ENV));
    block[14] = s[SESSION_FLAGS_BYTE];
    session_set16(block, 15, session_get16(s, SESSION_ACCESS_LEVEL));
    session_set32(block, 17, session_get32(s, SESSION_EXTRA_WORD));
    std::memcpy(block + 25, s + SESSION_TITLE, SESSION_TITLE_SIZE - 1);
    return 1;
}

int GetStaffIdent(int32_t staff_id, char *name) {
    if (!name) return 0;
    // 41 bytes leave room for 40 characters and the terminator. A staff number with no setting
    // gives an empty name and 0.
    copy_text(name, 41, qx::host::setting("staff." + std::to_string(staff_id)));
    return name[0] ? 1 : 0;
}

int Get_AP_Winsession_sint999(const unsigned char *session, const char *data_path, WinsessionItem *table) {
    // The folder is recorded before the table check, so a later save uses it even when nothing is
    // restored.
    winsession_folder = data_path ? data_path : "";
    if (!table) return 0;
    std::ifstream in(winsession_path(session));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // The first two values name the client and chart the others were saved for: values saved
    // for another client are of no use to this one.
    for (size_t i = 0; i < 2 && table[i].address; ++i) {
        const auto *now = static_cast<const unsigned char *>(table[i].address);
        if (i >= lines.size() || lines[i] != to_hex(now, table[i].size)) return 0;
    }
    int restored = 0;
    // The table ends at its first entry with a null address. Restoring stops at that entry or at
    // the last line, and a line of the wrong length or with a bad digit is not counted.
    for (size_t i = 0; table[i].address && i < lines.size(); ++i)
        if (from_hex(lines[i], static_cast<unsigned char *>(table[i].address), table[i].size)) ++restored;
    return restored;
}

int Save_AP_Winsession_sint999(const unsigned char *session, WinsessionItem *table) {
    if (!table) return 0;
    // The file is rewritten with one line per entry, in the order Get_AP_Winsession_sint999 reads
    // them. The result is 1 when the stream is still good after the writes.
    std::ofstream out(winsession_path(session), std::ios::trunc);
    for (WinsessionItem *item = table; item->address; ++item)
        out << to_hex(static_cast<const unsigned char *>(item->address), item->size) << '\n';
    return out ? 1 : 0;
}
