#include "client_context.h"

ClientContext g_client;

bool IsGroupBusinessType(int business_type) {
    return business_type == BUSINESS_GROUP || business_type == BUSINESS_INCORPORATED_CHARITY_GROUP ||
           business_type == BUSINESS_UNINCORPORATED_CHARITY_GROUP;
}

const char *BusinessTypeName(int business_type) {
    switch (business_type) {
    case BUSINESS_LIMITED_COMPANY: return "Limited Company";
    case BUSINESS_PARTNERSHIP: return "Partnership";
    case BUSINESS_SOLE_TRADER: return "Sole Trader";
    case BUSINESS_OTHER: return "Other";
    case BUSINESS_GROUP: return "Group";
    case BUSINESS_LLP: return "Limited Liability Partnership";
    case BUSINESS_INCORPORATED_CHARITY: return "Incorporated Charity";
    case BUSINESS_UNINCORPORATED_CHARITY: return "Unincorporated Charity";
    case BUSINESS_INCORPORATED_CHARITY_GROUP: return "Incorporated Charity Group";
    case BUSINESS_UNINCORPORATED_CHARITY_GROUP: return "Unincorporated Charity Group";
    default: return "Not Specified";
    }
}
