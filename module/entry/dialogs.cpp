#include "dialogs.h"

#include "forms.h"

namespace {

const DIALOG_CONTROL chart_update_controls[] = {
    {CHART_UPDATE_ANIMATION, DLG_ANIMATION, "search.avi", 0},
    {CHART_UPDATE_TEXT, DLG_TEXT, "", CHART_UPDATE_TEXT_SIZE},
};

const DIALOG_RESOURCE module_dialogs[] = {
    {DLG_CHART_UPDATE, "Accounts Chart Update After New Installation", chart_update_controls,
     int(sizeof chart_update_controls / sizeof chart_update_controls[0])},
};

}  // namespace

void RegisterModuleDialogs(void *instance) {
    fp_register_dialogs(instance, module_dialogs, int(sizeof module_dialogs / sizeof module_dialogs[0]));
}
