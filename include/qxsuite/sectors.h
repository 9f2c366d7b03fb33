// The suite's sector functions: the branches, enterprises, funds, grants, activities, material
// funds and grant categories of a business, kept in the record file "QDAT3009.QXL" of the data
// folder.
//
// Record: a 13-byte key, then long-tag items (32-bit tag, 16-bit length, data) ended by the tag
// 0xFFFFFFFF; at most 525 bytes in all.
//   key 0 (13 bytes, unique): sector type (signed 32), owner kind (byte: 4 for a business, 2 for
//   another owner), business record number (signed 32), sector number (signed 32, from 1).
//
// One sectors file is open at a time (reference counted). The library keeps the record last
// read; a delete or an update works on it.
#pragma once

#include "suite_api.h"

#include "fieldtables.h"

#include <cstdint>

#define SECTORS_FILE_NAME "QDAT3009.QXL"

constexpr int SECTOR_TYPE = 0;
constexpr int SECTOR_OWNER_KIND = 4;
constexpr int SECTOR_BUSINESS_RECNO = 5;
constexpr int SECTOR_NUMBER = 9;
constexpr int SECTOR_KEY_SIZE = 13;
constexpr int SECTOR_ITEMS = 13;
constexpr int SECTOR_MAX_RECORD = 525;

// Sector types (2 and 7 belong to other parts of the suite).
constexpr int32_t SECTOR_BRANCH = 1;
constexpr int32_t SECTOR_ENTERPRISE = 3;
constexpr int32_t SECTOR_FUND = 4;
constexpr int32_t SECTOR_GRANT = 5;
constexpr int32_t SECTOR_ACTIVITY = 6;
constexpr int32_t SECTOR_MATERIAL_FUND = 8;
constexpr int32_t SECTOR_GRANT_CATEGORY = 9;

// ---- items ----------------------------------------------------------------------------------------
constexpr int SECTOR_CODE_SIZE = 9;      // 8 characters and NUL
constexpr int SECTOR_NAME_SIZE = 61;     // 60 characters and NUL
constexpr int SECTOR_NOTES_SIZE = 301;   // 300 characters and NUL

// Every type.
constexpr uint32_t SECTOR_TAG_CODE = 1;            // text
constexpr uint32_t SECTOR_TAG_NAME = 2;            // text
constexpr uint32_t SECTOR_TAG_NOTES = 3;           // text, up to 300 characters
constexpr uint32_t SECTOR_TAG_CLOSED = 4;          // 32-bit day number it closed on; 0: open
// One type each.
constexpr uint32_t SECTOR_TAG_REGION = 10;         // branch: text
constexpr uint32_t SECTOR_TAG_TRADE = 11;          // enterprise: 32-bit trade identifier
constexpr uint32_t SECTOR_TAG_FUND_KIND = 12;      // fund: 32-bit (1 unrestricted, 2 restricted, 3 endowment)
constexpr uint32_t SECTOR_TAG_GRANTOR = 13;        // grant: text
constexpr uint32_t SECTOR_TAG_AMOUNT = 14;         // grant: 8-byte IEEE double
constexpr uint32_t SECTOR_TAG_CATEGORY = 15;       // grant: 32-bit number of its grant category
constexpr uint32_t SECTOR_TAG_ACTIVITY_KIND = 16;  // activity: 32-bit (1 charitable, 2 raising funds, 3 other)
constexpr uint32_t SECTOR_TAG_FUND_NUMBER = 17;    // material fund: 32-bit number of its fund
constexpr uint32_t SECTOR_TAG_FUNDING_BODY = 18;   // grant category: text

// ---- field sets: the values of one sector record --------------------------------------------------
// Numbers are kept as their little-endian bytes (get_i32 / put_i32 of catalogue.h).
struct SectorCommonFields {
    char code[SECTOR_CODE_SIZE];
    char name[SECTOR_NAME_SIZE];
    char notes[SECTOR_NOTES_SIZE];
    unsigned char closed[4];
};
struct SectorBranchFields {
    SectorCommonFields common;
    char region[SECTOR_NAME_SIZE];
};
struct SectorEnterpriseFields {
    SectorCommonFields common;
    unsigned char trade[4];
};
struct SectorFundFields {
    SectorCommonFields common;
    unsigned char fund_kind[4];
};
struct SectorGrantFields {
    SectorCommonFields common;
    char grantor[SECTOR_NAME_SIZE];
    unsigned char amount[8];
    unsigned char category[4];
};
struct SectorActivityFields {
    SectorCommonFields common;
    unsigned char activity_kind[4];
};
struct SectorMaterialFundFields {
    SectorCommonFields common;
    unsigned char fund_number[4];
};
struct SectorGrantCategoryFields {
    SectorCommonFields common;
    char funding_body[SECTOR_NAME_SIZE];
};

// The field table of a type's field set (for Set_Fac_Table_gfac010 with long tags, and the
// packers): one row per field, then the end row.
constexpr int SECTOR_FIELD_TABLE_ROWS = 8;
using SectorFieldTable = FIELD_TABLE[SECTOR_FIELD_TABLE_ROWS];
QX_SUITE_API void SectorFieldTableOf(SectorBranchFields &fields, SectorFieldTable &table);
QX_SUITE_API void SectorFieldTableOf(SectorEnterpriseFields &fields, SectorFieldTable &table);
QX_SUITE_API void SectorFieldTableOf(SectorFundFields &fields, SectorFieldTable &table);
QX_SUITE_API void SectorFieldTableOf(SectorGrantFields &fields, SectorFieldTable &table);
QX_SUITE_API void SectorFieldTableOf(SectorActivityFields &fields, SectorFieldTable &table);
QX_SUITE_API void SectorFieldTableOf(SectorMaterialFundFields &fields, SectorFieldTable &table);
QX_SUITE_API void SectorFieldTableOf(SectorGrantCategoryFields &fields, SectorFieldTable &table);

// ---- the file -------------------------------------------------------------------------------------
// Opens the sectors file of the data folder (it is not created here); `trace` 1 writes the
// library's failures to the trace "SECTOR_TRACE". 0 when open, else the record manager's status
// (12: there is no sectors file).
QX_SUITE_API int Open_Sectors_File_accp952_ex(int trace);
// Closes it when the last open ends. The status.
QX_SUITE_API int Close_Sectors_File_accp952(void);
// Makes the sectors file when it is missing (it stays closed). 0, or the status of the failure.
QX_SUITE_API int Create_Sectors_File_accp952(void);

// ---- reads ----------------------------------------------------------------------------------------
// Every read takes a get operation (5 to 13, lock biases accepted) and the 13-byte key to read
// from; a record found becomes the record last read and its key is written back to `key`. The
// record manager's status: 9 at the end of the file, 4 when get equal finds nothing, 3 when the
// file is not open, 1 for an operation that is not a read, 22 for a record longer than the
// buffer (its key is written back all the same; it does not become the record last read when
// even the library cannot hold it, 4096 bytes).

// The whole record into `buffer`: *length holds the buffer's capacity and receives the record's
// length; 22 when it is longer (the first *length bytes are copied).
QX_SUITE_API int Read_Sector_To_Buffer_accp952(int operation, unsigned char *key, void *buffer, uint32_t *length);
// The record's items into a type's field set (null: the key alone). A read does not filter by
// type: the caller checks the key it gets back.
QX_SUITE_API int Read_Sector_Branch_accp952(int operation, unsigned char *key, SectorBranchFields *fields);
QX_SUITE_API int Read_Sector_Enterprise_accp952(int operation, unsigned char *key, SectorEnterpriseFields *fields);
QX_SUITE_API int Read_Sector_Fund_accp952(int operation, unsigned char *key, SectorFundFields *fields);
QX_SUITE_API int Read_Sector_Grant_accp952(int operation, unsigned char *key, SectorGrantFields *fields);
QX_SUITE_API int Read_Sector_Activity_accp952(int operation, unsigned char *key, SectorActivityFields *fields);
QX_SUITE_API int Read_Sector_Material_Fund_accp952(int operation, unsigned char *key, SectorMaterialFundFields *fields);
QX_SUITE_API int Read_Sector_Grant_Category_accp952(int operation, unsigned char *key, SectorGrantCategoryFields *fields);

// ---- writes ---------------------------------------------------------------------------------------
// Operation 2 inserts the key and the packed field set; operation 3 replaces the record last read
// with them. The key's type must be the function's type and its sector number 1 or more (else
// status 1). `business_type` is the owner's business type, given to the access check of the
// session in force (46 when the session may not change it). The record manager's status
// otherwise (5: a sector of that key exists already).
QX_SUITE_API int Write_Sector_Branch_accp952_ex(int operation, const unsigned char *key, const SectorBranchFields *fields,
                                   int business_type);
QX_SUITE_API int Write_Sector_Enterprise_accp952_ex(int operation, const unsigned char *key, const SectorEnterpriseFields *fields,
                                       int business_type);
QX_SUITE_API int Write_Sector_Fund_accp952_ex(int operation, const unsigned char *key, const SectorFundFields *fields,
                                 int business_type);
QX_SUITE_API int Write_Sector_Grant_accp952_ex(int operation, const unsigned char *key, const SectorGrantFields *fields,
                                  int business_type);
QX_SUITE_API int Write_Sector_Activity_accp952_ex(int operation, const unsigned char *key, const SectorActivityFields *fields,
                                     int business_type);
QX_SUITE_API int Write_Sector_Material_Fund_accp952_ex(int operation, const unsigned char *key,
                                          const SectorMaterialFundFields *fields, int business_type);
QX_SUITE_API int Write_Sector_Grant_Category_accp952_ex(int operation, const unsigned char *key,
                                           const SectorGrantCategoryFields *fields, int business_type);

// Deletes the record last read (8 when there is none, 46 when the session may not change data of
// the business type). The status.
QX_SUITE_API int Delete_Sector_accp952_ex(int business_type);

// 1 when the record last read is still in the sectors file as it was read, so that a delete now
// removes that sector and no other; 0 otherwise.
QX_SUITE_API int CICOREIsCorrectSectorDelete(void);
