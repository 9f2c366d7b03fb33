// The exports of libVANT.AccountsProduction.Interop.so. Callers load the library at run time and
// find these C++ functions under their mangled names (INTEROP_EXPORT_*); the blobs are allocated
// with malloc, so that free() releases them.
//
// Business record number: the client's business (it must be in "qdat1201.qxl" for the extracts
// and the replaces). Kind: INTEROP_KIND_BUSINESS (2) or INTEROP_KIND_TYPE6 (5); other kinds are
// refused. Records are kept per business and kind.
#pragma once

#include "client_reference.h"   // PMCO_INT_REF, the client the module's id-update exports take

#include <string>

#define INTEROP_EXPORT __attribute__((visibility("default")))

// The client's iXBRL mappings as a blob; its size, or 0 (and null) when the business does not
// exist, the kind is not known or the mappings cannot be read. Never 0 for an existing client: a
// client without mappings gives a blob of the header alone.
INTEROP_EXPORT unsigned int ExtractInteropClientIXBRL(int business_recno, int kind, char *&blob);
// Restores the mappings of a blob made by ExtractInteropClientIXBRL (of any business and kind)
// as the given client's. `delete_first`: the client's mappings are all deleted first; otherwise
// the blob's mappings overwrite those of the same account and the others stay. `taxonomy`: when
// not empty, only mappings of that taxonomy are restored (and, with delete_first, deleted);
// `reserved` is not read. False, with nothing changed, when the blob is not such a blob, the
// business does not exist or the kind is not known; false also when a write fails.
INTEROP_EXPORT bool ReplaceInteropClientIXBRL(int business_recno, int kind, bool delete_first, unsigned int size,
                                              const char *blob, const std::string &taxonomy,
                                              const std::string &reserved);

// The client's trades as a blob; as ExtractInteropClientIXBRL.
INTEROP_EXPORT unsigned int APInterop_ExtractMultipleTrades(int business_recno, int kind, char *&blob);
// Restores the trades of a blob as the given client's. `delete_first`: the client's trades are
// deleted first; otherwise a trade of the blob overwrites the client's trade of the same id and
// the client's other trades stay. A trade whose id belongs to another client's trade in the
// practice gets a new id (one above the largest id in use); when any trade was renumbered, the
// module's five Update*_MultipleTradeIds exports found in the process are called with the old
// ids, the new ids and the client. A blob that is not such a blob (or holds an id of 0 or less,
// or one id twice) changes nothing.
INTEROP_EXPORT void APInterop_ReplaceMultipleTrades(int business_recno, int kind, bool delete_first,
                                                    unsigned int size, const char *blob);
// Deletes the client's trades of that kind.
INTEROP_EXPORT void APInterop_DeleteMultipleTrades(int business_recno, int kind);

// Mangled names of the exports.
#define INTEROP_EXPORT_EXTRACT_IXBRL "_Z25ExtractInteropClientIXBRLiiRPc"
#define INTEROP_EXPORT_REPLACE_IXBRL \
    "_Z25ReplaceInteropClientIXBRLiibjPKcRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEES8_"
#define INTEROP_EXPORT_EXTRACT_TRADES "_Z31APInterop_ExtractMultipleTradesiiRPc"
#define INTEROP_EXPORT_REPLACE_TRADES "_Z31APInterop_ReplaceMultipleTradesiibjPKc"
#define INTEROP_EXPORT_DELETE_TRADES "_Z30APInterop_DeleteMultipleTradesii"

// The module's id-update exports: void F(int const *const old_ids, int const *const new_ids,
// int count, PMCO_INT_REF client), looked up in the process by these names.
using TradeIdUpdateFn = void (*)(const int *, const int *, int, PMCO_INT_REF);
#define TRADE_ID_UPDATE_BPOSTINGS "_Z32UpdateBPostings_MultipleTradeIdsPKiS0_i12PMCO_INT_REF"
#define TRADE_ID_UPDATE_FIXED_ASSETS "_Z34UpdateFixedAssets_MultipleTradeIdsPKiS0_i12PMCO_INT_REF"
#define TRADE_ID_UPDATE_QDAT1204 "_Z31UpdateQDAT1204_MultipleTradeIdsPKiS0_i12PMCO_INT_REF"
#define TRADE_ID_UPDATE_QDAT1325 "_Z31UpdateQDAT1325_MultipleTradeIdsPKiS0_i12PMCO_INT_REF"
#define TRADE_ID_UPDATE_QDAT1350 "_Z31UpdateQDAT1350_MultipleTradeIdsPKiS0_i12PMCO_INT_REF"
