/*
 * Keeps the host's process-wide state in one function-local static State reached only through
 * state(), so every getter and setter here reads and writes the same object. load_settings fills a
 * key/value map from the configuration file, and save_setting rewrites that file and updates the
 * map. Both find the file through the options' data folder, so set_options must come first. Stop
 * reasons form a first-in, first-out queue: post_stop_reason appends, and take_stop_reason reads
 * the oldest and removes it only when asked. reset replaces the whole State with a fresh one.
 */
#include "host_state.h"

#include "rm_names.h"

#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

namespace qx::host {
namespace {

struct State {
    Options options;
    std::map<std::string, std::string> settings;
    unsigned char *session = nullptr;
    HWND main_window = nullptr;
    ClientPicker picker;
    SelectionRecord *selection = nullptr;
    std::vector<std::pair<int, int32_t>> stop_reasons;
    Observed observed;
};

State &state() {
    static State s;
    return s;
}

std::string trim(const std::string &text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return std::string();
    const auto last = text.find_last_not_of(" \t\r\n");
    // Strips spaces, tabs and line ends from both ends: "  a b \r" becomes "a b", and an all-blank
    // line becomes empty.
    return text.substr(first, last - first + 1);
}

std::string config_path() { return qx::rm::resolve_file(qx::rm::join_path(state().options.data_folder, CONFIG_FILE)); }

}  // namespace

void set_options(const Options &options) { state().options = options; }
const Options &options() { return state().options; }

bool load_settings() {
    State &s = state();
    s.settings.clear();
    std::ifstream in(config_path());
    if (!in) return true;   // no file: every value takes its default
    std::string line;
    while (std::getline(in, line)) {
        const auto hash = line.find('#');
        // Everything from '#' on is a comment, so "mode = fast # note" keeps only "mode = fast".
        if (hash != std::string::npos) line.resize(hash);
        const auto equals = line.find('=');
        if (equals == std::string::npos) {
            // A non-blank line without '=' ends the read with failure, and the values read before
            // it stay in the map.
            if (!trim(line).empty()) return false;
            continue;
        }
        s.settings[trim(line.substr(0, equals))] = trim(line.substr(equals + 1));
    }
    return !in.bad();
}

std::string setting(const std::string &key) {
    const auto &settings = state().settings;
    const auto it = settings.find(key);
    return it == settings.end() ? std::string() : it->second;
}

bool save_setting(const std::string &key, const std::string &value) {
    std::vector<std::string> lines;
    bool replaced = false;
    {
        std::ifstream in(config_path());
        std::string line;
        while (std::getline(in, line)) {
            const auto equals = line.find('=');
            // A line is replaced only when its '=' comes before any '#' and its trimmed key
            // matches. find gives npos, the largest value, when there is no '#'. A trailing
            // comment on a replaced line is lost.
            if (equals != std::string::npos && line.find('#') > equals && trim(line.substr(0, equals)) == key) {
                line = key + " = " + value;
                replaced = true;
            }
            lines.push_back(line);
        }
    }
    // A key not found, or a file that could not be read, gets a new line at the end.
    if (!replaced) lines.push_back(key + " = " + value);
    std::ofstream out(config_path(), std::ios::trunc);
    for (const std::string &line : lines) out << line << '\n';
    // The map changes only after the file is written, so a failed write leaves the old value
    // visible through setting.
    if (!out) return false;
    state().settings[key] = value;
    return true;
}

void set_session(unsigned char *session_record) { state().session = session_record; }
unsigned char *session() { return state().session; }
void set_main_window(HWND window) { state().main_window = window; }
HWND main_window() { return state().main_window; }
void set_client_picker(ClientPicker picker) { state().picker = std::move(picker); }
const ClientPicker &client_picker() { return state().picker; }
SelectionRecord *current_selection() { return state().selection; }
void set_current_selection(SelectionRecord *selection) { state().selection = selection; }

void post_stop_reason(int reason, int32_t parameter) { state().stop_reasons.emplace_back(reason, parameter); }

bool take_stop_reason(int *reason, int32_t *parameter, bool remove) {
    auto &reasons = state().stop_reasons;
    if (reasons.empty()) return false;
    *reason = reasons.front().first;
    *parameter = reasons.front().second;
    if (remove) reasons.erase(reasons.begin());
    return true;
}

Observed &observed() { return state().observed; }

void reset() { state() = State{}; }

}  // namespace qx::host

namespace qx::host {

bool setting_is_on(const std::string &key) {
    std::string value = setting(key);
    for (char &c : value) c = char(std::tolower(static_cast<unsigned char>(c)));
    // The value is lowered first, so "Yes" and "ON" count as on. A missing key reads as empty and
    // is off.
    return value == "1" || value == "yes" || value == "true" || value == "on";
}

}  // namespace qx::host
