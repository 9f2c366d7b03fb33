// The per-trade record files, each reached through one module-wide handle in the data folder:
// leased expensive cars "qdat1325.qxl" (accp963), per-trade business-tax records "qdat1350.qxl"
// (accp964) and building allowances "QDAT1327.QXL" (accp965). Layouts in layout_trade.h.
//
// Keys are passed as byte arrays of the file's key length (16, 18, 24), little-endian fields at
// the offsets of layout_trade.h. Every read puts the key of the record found back into the
// caller's key, so that a walk with get greater (8) goes on after it. Statuses are the record
// manager's: 0 success, 4 key not found, 9 end of file, 5 duplicate key after an insert.
#pragma once

#include "fieldtables.h"
#include "layout_trade.h"
#include "recordmanager.h"

#include <cstdint>

// ---- leased expensive cars (accp963_qdat1325_file_handling) ----------------------------------------
// Open: a missing file is created and opened again; a failure is reported and returned.
int OpenLeasedCarFile();
int CreateLeasedCarFile();
void CloseLeasedCarFile();
// Back to the state the module starts in: no handle (one still held is closed without a report)
// and the field set zero. The same for the other two files below.
void ResetLeasedCarFile();
// Reads; a car record (type 1) of the caller's business and type is unpacked into the module's
// field set and copied to `field_set` (CAR_FIELD_SET_SIZE bytes) when one is given.
int ReadLeasedCar(int operation, unsigned char *key, void *field_set);
// Reads; a car record of the caller's business is copied whole (CAR_RECORD_BUFFER bytes, zeros
// after its end) to `record`. With `convert_periods`, an account period record number of 1 or
// more that names a period is replaced in the copy by the period's end date.
int ReadLeasedCarRaw(int operation, unsigned char *key, unsigned char *record, int convert_periods);
// Insert (2) or update (3): the key, then for a car record the items packed from `field_set`
// (null: the module's field set as it stands). Refused access: 0, nothing written.
int WriteLeasedCar(int operation, const unsigned char *key, const void *field_set);
// Deletes the record last read. Refused access: 0, nothing deleted.
int DeleteLeasedCar();

// ---- per-trade business-tax records (accp964_qdat1350_file_handling) --------------------------------
int OpenTradeTaxFile();
int CreateTradeTaxFile();
void CloseTradeTaxFile();
void ResetTradeTaxFile();   // every type's field set zero
// Reads; a record of one of the 47 types with the caller's type and business is unpacked into
// the module's field set of its type and copied to `field_set` when one is given.
int ReadTradeTaxRecord(int operation, unsigned char *key, void *field_set);
// Reads; a record of one of the 47 types with the caller's type and business is copied whole
// (TRADE_TAX_RECORD_BUFFER bytes) to `record`, its period converted as for the leased cars.
int ReadTradeTaxRaw(int operation, unsigned char *key, unsigned char *record, int convert_periods);
// Insert or update; records of the 47 types carry the items of their field set. An insert that
// meets a duplicate key asks whether to skip the record (status 0) or overwrite the stored one.
int WriteTradeTaxRecord(int operation, const unsigned char *key, const void *field_set);
int DeleteTradeTaxRecord();

// ---- building allowances (accp965_qdat1327_file_handling) -------------------------------------------
int OpenAllowanceFile();
int CreateAllowanceFile();
void CloseAllowanceFile();
void ResetAllowanceFile();
// Reads; an allowance of the caller's business whose requested type is 1 to 5 is unpacked and
// copied to `field_set` (ALLOWANCE_FIELD_SET_SIZE bytes) when one is given.
int ReadAllowance(int operation, unsigned char *key, void *field_set);
// Reads; a record of the caller's business is copied whole (ALLOWANCE_RECORD_BUFFER bytes).
int ReadAllowanceRaw(int operation, unsigned char *key, unsigned char *record);
int WriteAllowance(int operation, const unsigned char *key, const void *field_set);
int DeleteAllowance();

// ---- opens and closes that show nothing ------------------------------------------------------------
// As OpenLeasedCarFile / CloseLeasedCarFile and OpenTradeTaxFile / CloseTradeTaxFile, for a caller
// that must not show a box (a bulk replace): a failure is only returned.
int OpenLeasedCarFileQuietly();
int CloseLeasedCarFileQuietly();
int OpenTradeTaxFileQuietly();
int CloseTradeTaxFileQuietly();

// ---- what the restore and the trade-id updates work on directly --------------------------------------
// The open handle (null while closed), the module's field set (overwritten by every read and
// write) and its field table (places in that field set).
BtHandle *LeasedCarHandle();
unsigned char *LeasedCarFieldSet();
const FIELD_TABLE *LeasedCarFieldTable();

BtHandle *TradeTaxHandle();
// Whether a record type is one of the 47 that carry items. For any other type the size is 0 and
// the field set and table are null.
bool IsTradeTaxType(int type);
int TradeTaxFieldSetSize(int type);
unsigned char *TradeTaxFieldSet(int type);
const FIELD_TABLE *TradeTaxFieldTable(int type);

BtHandle *AllowanceHandle();
unsigned char *AllowanceFieldSet();
const FIELD_TABLE *AllowanceFieldTable();

// The create definitions, as passed to _btcreate (CAR_DEFINITION_SIZE, TRADE_TAX_DEFINITION_SIZE,
// ALLOWANCE_DEFINITION_SIZE bytes).
void LeasedCarDefinition(unsigned char *out);
void TradeTaxDefinition(unsigned char *out);
void AllowanceDefinition(unsigned char *out);

// Section titles: the data folder followed by "qdat1325.qxl", "qdat1350.qxl", "QDAT1327.QXL"
// (`out` holds BT_MAX_PATH bytes).
void LeasedCarTitlePath(char *out);
void TradeTaxTitlePath(char *out);
void AllowanceTitlePath(char *out);
