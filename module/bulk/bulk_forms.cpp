// The bulk runs' forms: the options of each run and the summary, whose link opens the log.
#include "bulk.h"

#include "dialogs.h"
#include "entry.h"
#include "forms.h"
#include "ui_services.h"
#include "win32.h"

#include <string>
#include <vector>

namespace {

// Options form of the bulk extract: the forget tick starts ticked, so a user who accepts the form
// unchanged gets forget() true.
class CBulkExtractForm : public fp_FORM {
public:
    CBulkExtractForm() : fp_FORM(DLG_BULK_EXTRACT, ModuleInstance()), text_(this, BULK_TEXT, BULK_TEXT_SIZE), forget_(this, BULK_FORGET) {
        forget_.set(true);
    }
    ~CBulkExtractForm() override = default;
    bool forget() const { return forget_.get(); }

private:
    fp_STRING_FIELD text_;
    fp_TICK_FIELD forget_;
};

// Options form of the bulk replace: the business tax tick starts ticked, so accepting the form
// unchanged gives business_tax() true.
class CBulkReplaceForm : public fp_FORM {
public:
    CBulkReplaceForm()
        : fp_FORM(DLG_BULK_REPLACE, ModuleInstance()), text_(this, BULK_TEXT, BULK_TEXT_SIZE), business_tax_(this, BULK_BUSINESS_TAX) {
        business_tax_.set(true);
    }
    ~CBulkReplaceForm() override = default;
    bool business_tax() const { return business_tax_.get(); }

private:
    fp_STRING_FIELD text_;
    fp_TICK_FIELD business_tax_;
};

// The editor is started on the log without a shell; the log path is the module's own, made from
// the time, never from a file's contents.
class CBulkProcessComplete : public fp_FORM {
public:
    CBulkProcessComplete(const std::string &summary, std::string log_path)
        : fp_FORM(DLG_BULK_COMPLETE, ModuleInstance()), text_(this, BULK_TEXT, BULK_TEXT_SIZE), link_(this, BULK_LOG_LINK),
          log_path_(std::move(log_path)) {
        text_.set(cLBW_STRING(summary));
    }
    ~CBulkProcessComplete() override = default;

    // Only the log link does anything. Its command is "notepad " plus the log path plus ".trc", so
    // the editor opens the log file of the run that set BulkLogPath. The form never waits for the
    // editor, and every field returns 0.
    int field_pushed(int field) override {
        if (field != BULK_LOG_LINK) return 0;
        std::string command = "notepad " + log_path_ + ".trc";
        // CreateProcessA may write into its command line, so it gets a writable copy with its own
        // terminating zero rather than command.c_str().
        std::vector<char> line(command.begin(), command.end());
        line.push_back(0);
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        if (CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
            // Both handles are closed at once: the editor keeps running, and no handle is left
            // behind for each click.
            CloseHandle(process.hThread);
            CloseHandle(process.hProcess);
        } else {
            Anykey_gfor010("Log File Not Opened",
                           "Log file not found or editor failed to open. Check the 'Logs' folder for the log file.");
        }
        return 0;
    }

private:
    fp_STRING_FIELD text_;
    fp_LINK_FIELD link_;
    std::string log_path_;
};

}  // namespace

// When process() gives false, *forget is left as the caller had it and false is returned;
// otherwise *forget becomes 1 or 0.
bool ShowBulkExtractOptions(unsigned char *forget) {
    CBulkExtractForm form;
    form.open(true);
    if (!form.process()) return false;
    *forget = form.forget() ? 1 : 0;
    return true;
}

bool ShowBulkReplaceOptions(unsigned char *business_tax) {
    CBulkReplaceForm form;
    form.open(true);
    if (!form.process()) return false;
    *business_tax = form.business_tax() ? 1 : 0;
    return true;
}

// For example, 1 and "replaced" give "1 client was replaced successfully."; 0 gives "0 clients
// were ..."; a null verb leaves the word out.
std::string BulkSummaryText(int count, const char *verb) {
    return std::to_string(count) + (count == 1 ? " client was " : " clients were ") + (verb ? verb : "") + " successfully.";
}

void ShowBulkSummary(int count, const char *verb) {
    // The log path is read when the form is made, so this belongs after the run's BULK_LOG_START
    // set it.
    CBulkProcessComplete form(BulkSummaryText(count, verb), BulkLogPath());
    form.open(true);
    (void)form.process();
}
