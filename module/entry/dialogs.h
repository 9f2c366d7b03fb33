// The module's dialog resources, registered with the forms library when the module loads.
#pragma once

constexpr int DLG_CHART_UPDATE = 9001;
constexpr int CHART_UPDATE_ANIMATION = 101;
constexpr int CHART_UPDATE_TEXT = 102;
constexpr int CHART_UPDATE_TEXT_SIZE = 80;

void RegisterModuleDialogs(void *instance);
