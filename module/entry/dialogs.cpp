/*
 * Describes each of the module's dialogs as a static table of controls and registers them all in
 * one call. Each DIALOG_CONTROL gives a control id, its kind, initial text and, for text fields, a
 * size. Each DIALOG_RESOURCE ties a dialog id and caption to its control table and control count.
 * The tables have static storage, so the pointers passed at registration stay valid for the
 * program's life.
 */
#include "dialogs.h"

#include "forms.h"

namespace {

// The chart update form's clip name is the same one chart_update sends with its animation open
// message. The text size matches the UpdateForm buffer bound to this field.
const DIALOG_CONTROL chart_update_controls[] = {
    {CHART_UPDATE_ANIMATION, DLG_ANIMATION, "search.avi", 0},
    {CHART_UPDATE_TEXT, DLG_TEXT, "", CHART_UPDATE_TEXT_SIZE},
};

// The sizes 10 and 40 match the client id and business name lengths in ClientContext, not counting
// their terminators.
const DIALOG_CONTROL extract_details_controls[] = {
    {EXTRACT_DETAILS_CLIENT_LABEL, DLG_STATIC, "Extract:", 0},
    {EXTRACT_DETAILS_CLIENT, DLG_TEXT, "", 10},
    {EXTRACT_DETAILS_BUSINESS_LABEL, DLG_STATIC, "File for:", 0},
    {EXTRACT_DETAILS_BUSINESS, DLG_TEXT, "", 40},
    {EXTRACT_DETAILS_TYPE, DLG_TEXT, "", 40},
    {EXTRACT_DETAILS_CREATED_LABEL, DLG_STATIC, "Created:", 0},
    {EXTRACT_DETAILS_CREATED, DLG_TEXT, "", 20},
};

// The progress text size is REPLACE_PROGRESS_TEXT_SIZE, and the bar takes no text.
const DIALOG_CONTROL replace_progress_controls[] = {
    {REPLACE_PROGRESS_TEXT, DLG_TEXT, "", REPLACE_PROGRESS_TEXT_SIZE},
    {REPLACE_PROGRESS_BAR, DLG_PROGRESS_BAR, "", 0},
};

// The standard OK and Cancel ids carry the captions Select and Close here. The ampersand marks
// each accelerator letter.
const DIALOG_CONTROL replace_picker_controls[] = {
    {REPLACE_PICKER_LIST, DLG_LIST_VIEW, "", 0},
    {FP_BUTTON_OK, DLG_BUTTON, "&Select", 0},
    {FP_BUTTON_CANCEL, DLG_BUTTON, "&Close", 0},
};

// The tick box's state is the only option this dialog offers.
const DIALOG_CONTROL bulk_extract_controls[] = {
    {BULK_TEXT, DLG_TEXT,
     "This program will extract clients in bulk from VANT Dudazuvu Zaveravere. Please choose appropriate options and "
     "then click on 'OK'.\n\nNote: Options selected apply to all clients included in the bulk extract routine.",
     BULK_TEXT_SIZE},
    {BULK_FORGET, DLG_TICK, "System should forget that an extract has been taken.", 0},
    {FP_BUTTON_OK, DLG_BUTTON, "&OK", 0},
    {FP_BUTTON_CANCEL, DLG_BUTTON, "&Cancel", 0},
};

const DIALOG_CONTROL bulk_replace_controls[] = {
    {BULK_TEXT, DLG_TEXT,
     "This program will replace clients in bulk onto VANT Dudazuvu Zaveravere. Please choose appropriate options and "
     "then click on 'OK'.\n\nNote: Options selected apply to all clients included in the bulk replace routine.",
     BULK_TEXT_SIZE},
    {BULK_BUSINESS_TAX, DLG_TICK, "Replace Business Tax Data.", 0},
    {FP_BUTTON_OK, DLG_BUTTON, "&OK", 0},
    {FP_BUTTON_CANCEL, DLG_BUTTON, "&Cancel", 0},
};

// The text starts empty and is filled at run time. The label, link and second label read as one
// line: "Click HERE to see log report for full details."
const DIALOG_CONTROL bulk_complete_controls[] = {
    {BULK_TEXT, DLG_TEXT, "", BULK_TEXT_SIZE},
    {BULK_CLICK_LABEL, DLG_STATIC, "Click", 0},
    {BULK_LOG_LINK, DLG_LINK, "HERE", 0},
    {BULK_LOG_LABEL, DLG_STATIC, "to see log report for full details.", 0},
    {FP_BUTTON_OK, DLG_BUTTON, "&OK", 0},
};

// This gives an array's length at compile time. Passing a pointer instead of an array would not
// compile.
template <size_t N>
constexpr int count_of(const DIALOG_CONTROL (&)[N]) {
    return int(N);
}

// The chart update entry counts its controls with a sizeof division, which gives the same number
// as count_of.
const DIALOG_RESOURCE module_dialogs[] = {
    {DLG_EXTRACT_DETAILS, "Extract Post File and Associated Data", extract_details_controls,
     count_of(extract_details_controls)},
    {DLG_REPLACE_PROGRESS, "Replacing Client", replace_progress_controls, count_of(replace_progress_controls)},
    {DLG_REPLACE_PICKER, "Extract Files", replace_picker_controls, count_of(replace_picker_controls)},
    {DLG_BULK_EXTRACT, "VANT Dudazuvu Zaveravere Bulk Extract", bulk_extract_controls, count_of(bulk_extract_controls)},
    {DLG_BULK_REPLACE, "VANT Dudazuvu Zaveravere Bulk Replace", bulk_replace_controls, count_of(bulk_replace_controls)},
    {DLG_BULK_COMPLETE, "VANT Dudazuvu Zaveravere Bulk Replace", bulk_complete_controls, count_of(bulk_complete_controls)},
    {DLG_CHART_UPDATE, "Accounts Chart Update After New Installation", chart_update_controls,
     int(sizeof chart_update_controls / sizeof chart_update_controls[0])},
};

}  // namespace

// The count is computed from the table, so adding an entry needs no other change.
void RegisterModuleDialogs(void *instance) {
    fp_register_dialogs(instance, module_dialogs, int(sizeof module_dialogs / sizeof module_dialogs[0]));
}
