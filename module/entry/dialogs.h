// The module's dialog resources, registered with the forms library when the module loads.
#pragma once

constexpr int DLG_CHART_UPDATE = 9001;
constexpr int CHART_UPDATE_ANIMATION = 101;
constexpr int CHART_UPDATE_TEXT = 102;
constexpr int CHART_UPDATE_TEXT_SIZE = 80;

// The replace's forms: the extract file's details, the progress of a replace, the file picker.
constexpr int DLG_EXTRACT_DETAILS = 8001;
constexpr int EXTRACT_DETAILS_CLIENT = 801;
constexpr int EXTRACT_DETAILS_BUSINESS = 802;
constexpr int EXTRACT_DETAILS_TYPE = 803;
constexpr int EXTRACT_DETAILS_CREATED = 804;
constexpr int EXTRACT_DETAILS_CLIENT_LABEL = 805;
constexpr int EXTRACT_DETAILS_BUSINESS_LABEL = 806;
constexpr int EXTRACT_DETAILS_CREATED_LABEL = 807;
constexpr int DLG_REPLACE_PROGRESS = 8002;
constexpr int REPLACE_PROGRESS_TEXT = 202;
constexpr int REPLACE_PROGRESS_BAR = 203;
constexpr int REPLACE_PROGRESS_TEXT_SIZE = 70;
constexpr int DLG_REPLACE_PICKER = 3011;
constexpr int REPLACE_PICKER_LIST = 13135;

void RegisterModuleDialogs(void *instance);
