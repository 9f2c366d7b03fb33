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

// The bulk runs' forms: their options, and the summary with its link to the log.
constexpr int DLG_BULK_EXTRACT = 2001;
constexpr int DLG_BULK_REPLACE = 2002;
constexpr int DLG_BULK_COMPLETE = 2003;
constexpr int BULK_TEXT = 1201;
constexpr int BULK_FORGET = 1202;
constexpr int BULK_BUSINESS_TAX = 1203;
constexpr int BULK_LOG_LINK = 1204;
constexpr int BULK_TEXT_SIZE = 256;
constexpr int BULK_CLICK_LABEL = 1205;
constexpr int BULK_LOG_LABEL = 1206;

void RegisterModuleDialogs(void *instance);
