// qxabak: the command-line host of the extract and replace module. Each command runs through
// the module's own menu path, inside a module session.
#include "bulk_report.h"
#include "clients.h"
#include "demo.h"
#include "host_api.h"
#include "host_run.h"
#include "inspect.h"

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Top-level options shared by every subcommand. CLI11 fills them while parsing; the data folder
// defaults to the current folder.
struct GlobalOptions {
    std::string data_folder = ".";
    std::string post_folder;
    std::string backend;
    std::string database;
    std::string client;
    std::string chart;
    bool yes = false;
    bool yes_to_all = false;
    bool no = false;
    std::string answers;
};

struct CommandSpec {
    const char *name;
    // The menu command posted to the module; its numbers are listed with CommandRun.
    int command;
    bool writes;                  // writes extract files (--to), rather than reading them (--from)
    const char *description;
    const char *folder_help;      // what the folder option names; null: no folder option
    const char *example;
};

// Each entry becomes a subcommand in main. writes picks --to or --from, and the number picks the
// flags that command gets.
const CommandSpec COMMANDS[] = {
    {"extract", 1107, true, "Extract one client's data for one chart into an extract file (.BUP).",
     "folder to write the extract file to", "qxabak --data /srv/practice extract --client ACME01 --chart ABCD --to /tmp/out --yes"},
    {"replace", 1108, false,
     "Replace one client's data for one chart from an extract file (.BUP): the file is read whole and "
     "refused when it would not restore whole, before anything is changed.",
     "folder holding the extract files (the folder prompt's answer)",
     "qxabak --data /srv/practice --client ACME01 --yes replace --from /tmp/out\n"
     "  qxabak --data /srv/practice --client ACME01 --yes replace --file /tmp/out/OLDCLIENT.BUP"},
    {"bulk-extract", 1135, true,
     "Extract every client selected for bulk extract into one folder, one extract file (.BUP) each, without a "
     "question; a log under the data folder's Logs names every client that was not extracted.",
     "folder to write the extract files to", "qxabak --data /srv/practice bulk-extract --to /tmp/out --json"},
    {"bulk-replace", 1136, false,
     "Replace every client that has an extract file (.BUP, named after the client) in a folder, without a question: "
     "each file is read whole and refused when it would not restore whole, before that client's data is changed; a "
     "log under the data folder's Logs names every file that was not replaced.",
     "folder holding the extract files", "qxabak --data /srv/practice bulk-replace --from /tmp/out --business-tax"},
};

// The three answer flags exclude one another in pairs, so run's scripted setup sees at most one
// mode. --answers must name an existing file, and --backend accepts only file or sql.
void add_global_options(CLI::App &app, GlobalOptions &g) {
    app.add_option("-d,--data", g.data_folder, "data folder of the practice database")->capture_default_str();
    app.add_option("--post", g.post_folder, "post-file folder (default: the data folder)");
    app.add_option("--backend", g.backend, "record back end: file or sql (default: the configuration's, else file)")
        ->check(CLI::IsMember({"file", "sql"}));
    app.add_option("--database", g.database, "database of the SQL back end (default: DATA/practice.db)");
    app.add_option("-c,--client", g.client, "client identifier");
    app.add_option("--chart", g.chart, "chart code");
    auto *yes = app.add_flag("-y,--yes", g.yes, "answer Yes to every question (non-interactive)");
    auto *all = app.add_flag("--yes-to-all", g.yes_to_all, "answer Yes to all where offered (non-interactive)");
    auto *no = app.add_flag("-n,--no", g.no, "answer No to every question (non-interactive)");
    yes->excludes(all)->excludes(no);
    all->excludes(no);
    app.add_option("--answers", g.answers, "answers file for the questions (non-interactive)")->check(CLI::ExistingFile);
}

bool non_interactive(const GlobalOptions &g) {
    // Any answer option, or standard input that is not a terminal (piped input, for example),
    // makes the run scripted, so no question waits for a person.
    return g.yes || g.yes_to_all || g.no || !g.answers.empty() || !isatty(STDIN_FILENO);
}

// The folder an extract is written to is made when it is missing, as `mkdir -p` would.
bool make_extract_folder(const std::string &folder) {
    std::error_code error;
    // create_directories raises no error when the folder already exists. is_directory then checks
    // the result, and when no error code was set the message names a file in the way.
    std::filesystem::create_directories(folder, error);
    if (!error && std::filesystem::is_directory(folder, error)) return true;
    std::fprintf(stderr, "qxabak: cannot make the folder %s: %s\n", folder.c_str(),
                 error ? error.message().c_str() : "a file of that name is in the way");
    return false;
}

// A client identifier as extract file names write it: the characters a file name cannot hold as
// %hh%, a percent sign doubled.
std::string encoded_file_name(const std::string &client) {
    // Percent is doubled and each listed character becomes %hh% in lowercase hex: "A/B" gives
    // "A%2f%B" and "50%" gives "50%%".
    std::string name;
    for (char c : client) {
        if (c == '%') {
            name += "%%";
        } else if (std::strchr("\\/:*?\"<>|", c)) {
            char code[8];
            std::snprintf(code, sizeof code, "%%%02x%%", static_cast<unsigned char>(c));
            name += code;
        } else {
            name += c;
        }
    }
    return name;
}

// The one extract file a replace is to read: --file (a path, or a name in --from), else, without
// a person to choose, the current client's own file in --from when there is one. Empty: the
// picker lists the folder.
std::string replace_file(const GlobalOptions &g, const std::string &folder, const std::string &file) {
    namespace fs = std::filesystem;
    if (!file.empty()) {
        // A name with no '/' is looked up in --from. A path containing '/' is taken as given. A
        // name without an extension gets ".BUP": --from /tmp/out --file OLD gives
        // /tmp/out/OLD.BUP.
        fs::path path = file.find('/') == std::string::npos && !folder.empty() ? fs::path(folder) / file : fs::path(file);
        if (path.extension().empty()) path += ".BUP";
        return path.string();
    }
    // The client's own file is taken only in a scripted run with both --from and --client given;
    // otherwise the empty answer leaves the choice to the module's picker.
    if (folder.empty() || g.client.empty() || !non_interactive(g)) return "";
    // Client A/B looks for folder/A%2f%B.BUP, the encoded name.
    const fs::path own = fs::path(folder) / (encoded_file_name(g.client) + ".BUP");
    std::error_code error;
    // Only a regular file counts; a folder or a missing name gives an empty answer.
    return fs::is_regular_file(own, error) ? own.string() : "";
}

// A private folder that holds one extract file (a link to it), so that the picker lists that file
// alone; removed when the run ends.
struct OneFileFolder {
    // Set only as make gets that far, so the destructor removes only what was made.
    std::string path;
    std::string link;
    bool make(const std::string &file, std::string *error) {
        namespace fs = std::filesystem;
        std::error_code failed;
        // The link gets an absolute target, since a relative one would resolve from the temporary
        // folder.
        const fs::path target = fs::absolute(file, failed);
        if (failed || !fs::is_regular_file(target, failed)) {
            *error = "no extract file " + file;
            return false;
        }
        // mkdtemp rewrites the XXXXXX in place, so pattern then holds the new folder's name.
        char pattern[] = "/tmp/qxabak-replace-XXXXXX";
        if (!mkdtemp(pattern)) {
            *error = std::string("cannot make a folder for the replace: ") + std::strerror(errno);
            return false;
        }
        path = pattern;
        // The link keeps the file's own name, so the picker lists it under that name.
        link = (fs::path(path) / target.filename()).string();
        fs::create_symlink(target, link, failed);
        // After a failed link, path and link are already set, so the destructor still removes the
        // folder.
        if (failed) *error = "cannot reach " + file + ": " + failed.message();
        return !failed;
    }
    // The link is removed first, because remove takes away a folder only when it is empty.
    ~OneFileFolder() {
        std::error_code ignored;
        if (!link.empty()) std::filesystem::remove(link, ignored);
        if (!path.empty()) std::filesystem::remove(path, ignored);
    }
};

struct BulkOptions {
    bool forget = false;
    bool business_tax = false;
    bool json = false;
};

bool is_bulk(const CommandSpec &spec) { return spec.command == 1135 || spec.command == 1136; }

std::string absolute_path(const std::string &path) {
    // An empty path stays empty, since empty means not given. A path that cannot be resolved is
    // kept as it was.
    if (path.empty()) return path;
    std::error_code ignored;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ignored);
    return ignored ? path : absolute.string();
}

// A bulk run works in the data folder, as the suite's host does, so that its log ("Logs/...")
// lands in the data folder's Logs; every path given is made absolute first.
bool enter_data_folder(GlobalOptions *g, std::string *folder) {
    // The paths are made absolute before the chdir, or they would resolve from the data folder
    // afterwards: --data ./p --to out would otherwise mean ./p/out.
    g->data_folder = absolute_path(g->data_folder);
    g->post_folder = absolute_path(g->post_folder);
    g->database = absolute_path(g->database);
    *folder = absolute_path(*folder);
    if (chdir(g->data_folder.c_str()) == 0) return true;
    std::fprintf(stderr, "qxabak: cannot work in the data folder %s: %s\n", g->data_folder.c_str(), std::strerror(errno));
    return false;
}

// Runs one module command. The steps go in this order: enter the data folder for bulk runs, make
// the extract folder, pick the replace file, fill the CommandRun and install the question
// handling. Then come the bulk setup, the run, the summary and finally the uninstall. g and folder
// are taken by value because the first steps rewrite them.
int run(const CommandSpec &spec, GlobalOptions g, std::string folder, const std::string &file,
        const BulkOptions &bulk_options) {
    if (is_bulk(spec) && !enter_data_folder(&g, &folder)) return qxabak::EXIT_FAILED;
    // With no --to, no folder is made, and the module's folder question gets no scripted answer.
    if (spec.writes && !folder.empty() && !make_extract_folder(folder)) return qxabak::EXIT_FAILED;
    // Declared before the run, so the one-file folder lives until run returns and is removed after
    // the command.
    OneFileFolder one_file;
    // Only the single replace picks a file; a bulk replace reads the whole --from folder.
    const std::string chosen_file = spec.command == 1108 ? replace_file(g, folder, file) : "";
    if (!chosen_file.empty()) {
        std::string error;
        if (!one_file.make(chosen_file, &error)) {
            std::fprintf(stderr, "qxabak: %s\n", error.c_str());
            return qxabak::EXIT_FAILED;
        }
        // From here the folder answer given to the module is the private folder, so the picker
        // sees only the chosen file.
        folder = one_file.path;
    }
    qxabak::CommandRun run;
    run.command = spec.command;
    run.client = g.client;
    run.chart = g.chart;
    run.options.data_folder = g.data_folder;
    run.options.post_folder = g.post_folder;
    run.options.backend = g.backend;
    run.options.sql_database = g.database;

    const bool scripted = non_interactive(g);
    if (scripted) {
        qx::ui::ScriptedSetup setup;
        // None is left when only --answers was given or standard input is not a terminal.
        setup.mode = g.yes_to_all ? qx::ui::AnswerMode::YesToAll
                     : g.yes      ? qx::ui::AnswerMode::Yes
                     : g.no       ? qx::ui::AnswerMode::No
                                  : qx::ui::AnswerMode::None;
        if (!folder.empty()) setup.folder = folder;
        setup.answers_file = g.answers;
        // A log gets the run's status about once a second, not a line for every record.
        setup.status_interval_ms = 1000;
        std::string error;
        if (!qx::ui::install_scripted(setup, &error)) {
            std::fprintf(stderr, "qxabak: %s\n", error.c_str());
            // A setup the scripted answers cannot use is bad usage, exit code 2.
            return qxabak::EXIT_USAGE;
        }
    } else {
        qx::ui::install_console();
    }
    qxabak::BulkReport report;
    std::string log;
    if (is_bulk(spec)) {
        // The command line answers the options form; without a person the summary is shown and
        // nobody is waited for.
        qx::ui::answer_form(2001, {{1202, bulk_options.forget}});
        // The --forget and --business-tax flags become form answers. Form 2003 gets an empty
        // answer only in a scripted run.
        qx::ui::answer_form(2002, {{1203, bulk_options.business_tax}});
        if (scripted) qx::ui::answer_form(2003, {});
        report.json = bulk_options.json;
        // A line per client only when standard error is not a terminal; at a terminal only clients
        // not done get one.
        report.lines = !isatty(STDERR_FILENO);
        report.verb = spec.command == 1135 ? "extracted" : "replaced";
        run.bulk_observer = &qxabak::report_bulk_client;
        run.bulk_context = &report;
        run.bulk_log = &log;
    }
    int result = qxabak::run_command(run);
    // A scripted run the answering layer marks as failed, such as one with a question left
    // unanswered, fails even when the module reported the command done.
    if (scripted && qx::ui::scripted_run_failed()) result = qxabak::EXIT_FAILED;
    if (is_bulk(spec)) {
        // The form answers are cleared before the summary and the uninstall.
        qx::ui::clear_form_answers();
        // The summary appears only when there is a log or at least one client was reported, so a
        // run that reached no client prints none.
        if (!log.empty() || report.done + report.failed + report.ignored > 0)
            qxabak::report_bulk_summary(report, log, g.data_folder);
    }
    qx::ui::uninstall();
    return result;
}

// Every command ends here: what is still pending in the record manager is committed, and when any
// commit of the run failed, the first failure is named on standard error and the exit code is 1
// (a run that failed otherwise keeps its own code).
int finish(int exit_code) {
    // The failure of this last commit, if any, is among those first_commit_failure keeps.
    (void)qx::rm::close_all();
    // The first commit failure of the whole run is kept, including this last close, so a failure
    // during the command is named here too.
    const qx::rm::CommitFailure failure = qx::rm::first_commit_failure();
    if (failure.status == BT_OK) return exit_code;
    std::fprintf(stderr, "qxabak: %s\n", qx::rm::commit_failure_text(failure).c_str());
    // Only a done run is turned into 1; 1 and 2 keep their own codes.
    return exit_code == qxabak::EXIT_DONE ? qxabak::EXIT_FAILED : exit_code;
}

}  // namespace

int main(int argc, char **argv) {
    CLI::App app{"qxabak: extract and replace client accounting data between practice databases.\n"
                 "Every command runs through the module's own menu commands, as in the suite.",
                 "qxabak"};
    // Exactly one subcommand must be given.
    app.require_subcommand(1);
    // Fallthrough lets the global options also follow the subcommand's name, as in "replace
    // --client ACME01".
    app.fallthrough();
    app.footer("Exit codes: 0 done, 1 the operation failed or was refused, 2 bad usage.\n"
               "Questions are asked at the terminal; with --yes, --yes-to-all, --no or --answers (or\n"
               "without a terminal) they are answered from those, and a question left unanswered\n"
               "fails the run.\n");
    GlobalOptions g;
    add_global_options(app, g);

    // The four module commands share folder, since only one subcommand is parsed per run.
    std::string folder;
    std::string replace_from_file;
    const CommandSpec *chosen = nullptr;
    // clients, verify and inspect share one json flag; the bulk commands keep their own in
    // bulk_options.
    bool json = false;
    BulkOptions bulk_options;
    CLI::App *clients = app.add_subcommand("clients", "List the clients of the practice database: identifier, business type, "
                                                       "business name and the chart that holds their data.");
    clients->add_flag("--json", json, "write the list as JSON");
    clients->footer("Example:\n  qxabak --data /srv/practice clients --json");
    std::string demo_folder;
    qxabak::sample::Sizes sizes;
    CLI::App *demo = app.add_subcommand("demo", "Build a sample practice database: clients of every business type, standard and "
                                                 "enhanced charts, persons and their involvements, partners' dated shares, account "
                                                 "periods and post files with posting entries and lines. The same seed gives the "
                                                 "same records.");
    demo->add_option("DIR", demo_folder, "folder to build the practice in (the data folder; made when missing, and it must "
                                         "hold no record files yet)")
        ->required();
    demo->add_option("--clients", sizes.clients, "number of clients")
        ->capture_default_str()
        ->check(CLI::Range(qxabak::sample::MIN_CLIENTS, qxabak::sample::MAX_CLIENTS));
    demo->add_option("--entries", sizes.entries, "posting entries per client")
        ->capture_default_str()
        ->check(CLI::Range(0, qxabak::sample::MAX_ENTRIES));
    demo->add_option("--lines", sizes.lines, "posting lines per entry")
        ->capture_default_str()
        ->check(CLI::Range(0, qxabak::sample::MAX_LINES));
    demo->add_option("--seed", sizes.seed, "seed of the random choices (0 to 18446744073709551615)")
        ->capture_default_str()
        ->check(CLI::NonNegativeNumber);
    demo->footer("The post files go to the folder of --post when it is given; --backend sql puts every record file\n"
                 "into one database (--database, default DIR/practice.db). Give the same options to later commands.\n"
                 "Example:\n  qxabak demo /tmp/practice --clients 1000 --entries 200 --lines 10 --seed 7\n"
                 "  qxabak --data /tmp/practice clients");
    std::vector<std::string> files;
    CLI::App *verify = app.add_subcommand("verify", "Read extract files (.BUP) whole, as a replace checks them before it "
                                                     "changes anything, and say for each whether it would restore whole.");
    verify->add_option("FILE", files, "extract files to check")->required()->check(CLI::ExistingFile);
    verify->add_flag("--json", json, "one JSON object per file: accepted, reason, offset, header, sections");
    verify->footer("One line per file: \"FILE: OK\", or the byte offset where the file is damaged and why.\n"
                   "Exit code 0 only when every file passed.\nExample:\n  qxabak verify /tmp/out/*.BUP");
    std::string inspected;
    CLI::App *inspect = app.add_subcommand("inspect", "List an extract file's header and its sections in order, with "
                                                       "their offsets, sizes and record counts.");
    inspect->add_option("FILE", inspected, "extract file")->required()->check(CLI::ExistingFile);
    inspect->add_flag("--json", json, "write the listing as one JSON object");
    inspect->footer("Example:\n  qxabak inspect /tmp/out/ACME01.BUP");
    for (const CommandSpec &spec : COMMANDS) {
        CLI::App *sub = app.add_subcommand(spec.name, spec.description);
        sub->footer(std::string("Example:\n  ") + spec.example);
        sub->add_option(spec.writes ? "--to" : "--from", folder, spec.folder_help);
        if (spec.command == 1135)
            sub->add_flag("--forget", bulk_options.forget, "the post files are not marked as extracted");
        if (spec.command == 1136)
            sub->add_flag("--business-tax", bulk_options.business_tax, "replace business tax data too (kept otherwise)");
        if (spec.command == 1135 || spec.command == 1136)
            sub->add_flag("--json", bulk_options.json,
                          "one JSON object per client on standard output (client, outcome, file, reason), then a "
                          "summary object");
        if (spec.command == 1108)
            sub->add_option("--file", replace_from_file,
                            "the extract file to replace from: a path, or a file name in --from (without a person to "
                            "choose, the client's own file in --from is taken)");
        // The callback records which command spec was parsed. spec refers to an element of
        // COMMANDS, so the pointer stays valid.
        sub->callback([&chosen, &spec] { chosen = &spec; });
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        // Help for a command that does not exist is bad usage, not help.
        if (e.get_exit_code() == 0 && !app.remaining().empty()) {
            std::fprintf(stderr, "qxabak: unknown command or argument: %s\n", app.remaining().front().c_str());
            return qxabak::EXIT_USAGE;
        }
        // app.exit prints the help or the error. Help counts as done and every other parse error
        // as bad usage.
        const int code = app.exit(e);
        return code == 0 ? qxabak::EXIT_DONE : qxabak::EXIT_USAGE;
    }
    // clients ends through finish, so a commit failure is reported. verify and inspect return the
    // module's answer directly.
    if (clients->parsed()) {
        qx::host::Options options;
        options.data_folder = g.data_folder;
        options.post_folder = g.post_folder;
        options.backend = g.backend;
        options.sql_database = g.database;
        return finish(qxabak::list_clients(options, json));
    }
    if (verify->parsed()) return qxabak::verify_files(files, json);
    if (inspect->parsed()) return qxabak::inspect_file(inspected, json);
    if (demo->parsed()) {
        // Only an explicit --data is checked, so the default "." does not clash with DIR. The
        // comparison is on the text, so ./p and p count as different.
        if (app.get_option("--data")->count() > 0 && g.data_folder != demo_folder) {
            std::fprintf(stderr, "qxabak: demo: the data folder is DIR; --data %s names another\n", g.data_folder.c_str());
            return qxabak::EXIT_USAGE;
        }
        qxabak::sample::Target target;
        target.data_folder = demo_folder;
        target.post_folder = g.post_folder;
        target.sql = g.backend == "sql";
        target.sql_database = g.database;
        return finish(qxabak::run_demo(target, sizes));
    }
    // No module command's callback ran.
    if (!chosen) return qxabak::EXIT_USAGE;
    // run takes copies of the options, so the bulk run's absolute paths stay inside run.
    return finish(run(*chosen, g, folder, replace_from_file, bulk_options));
}
