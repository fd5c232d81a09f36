// The driver's string table: every message, name and label of the system under its numeric
// id, compiled into the library. Entries are kept in ascending id order so that a lookup is a
// binary search; an id without an entry has no text. Texts are 8-bit Windows-1252 strings and
// are reproduced exactly as the system shows them, spacing and punctuation included.
#include "resources/string_table.h"

#include <algorithm>
#include <iterator>

namespace {

// One row of the table, written as {id, text}, so the order of the members matters to the rows
// below. Both are plain types that can be built at compile time; this is what lets the whole table
// be constexpr and its order be tested by the static_assert without any start-up code. A member
// with a run-time constructor would take that away.
struct StringEntry {
    // The sort key of the table. Ids need not be dense: 593 is followed by 595, and a search for
    // 594 finds nothing. The CRM messages and the three Btrieve status groups follow one formula,
    // id = code + 4999. Status 2007 has the code -2250 - 2007 = -4257 and so the id 742; status 98
    // has -4098 and so 901. Statuses therefore run downwards while ids run upwards, and a new
    // status text belongs before the entry of the next lower status.
    uint32_t id;
    // Points to a string literal, so it stays valid for as long as the library is loaded and must
    // not be freed or written to. In the groups marked as having a SQLSTATE the first five
    // characters are that state and the message starts at the sixth: "01004Data truncated." splits
    // into "01004" and "Data truncated.". Entry 11436 is just "S1000", which leaves an empty
    // message. Texts with %s or %d are format strings whose arguments must match in number, type
    // and order, while 11278 contains a percent sign as ordinary text and must not be used as a
    // format.
    const char* text;
};

// clang-format off
constexpr StringEntry kStringTable[] = {
    // Keyword, operator and literal token names: the parser's token numbers.
    {257, "ADD"},
    {258, "ALL"},
    {259, "ALTER"},
    {260, "AND"},
    {261, "ANY"},
    {262, "APPROX_NUM_LIT"},
    {263, "AS"},
    {264, "ASC"},
    {265, "AVG"},
    {266, "BETWEEN"},
    {267, "BY"},
    {268, "CASCADE"},
    {269, "CHAR_STR_LIT"},
    {270, "CHECK"},
    {271, "COUNT"},
    {272, "CREATE"},
    {273, "DECNUM_LIT"},
    {274, "DEFAULT"},
    {275, "DELETE"},
    {276, "DESC"},
    {277, "DISTINCT"},
    {278, "DROP"},
    {279, "="},
    {280, "EXISTS"},
    {281, "FILENAMEPART"},
    {282, "FNDOTID"},
    {283, "FOREIGN"},
    {284, "FROM"},
    {285, ">="},
    {286, "GRANT"},
    {287, "GROUP"},
    {288, ">"},
    {289, "HAVING"},
    {290, "IDENTIFIER"},
    {291, "IF"},
    {292, "IN"},
    {293, "INDEX"},
    {294, "INSERT"},
    {295, "INTO"},
    {296, "IS"},
    {297, "JOIN"},
    {298, "KEY"},
    {299, "<="},
    {300, "LEFT"},
    {301, "LIKE"},
    {302, "<"},
    {303, "MAX"},
    {304, "MIN"},
    {305, "<>"},
    {306, "NOT"},
    {307, "NOT LIKE"},
    {308, "NULL"},
    {309, "ON"},
    {310, "OR"},
    {311, "ORDER"},
    {312, "OUTER"},
    {313, "PATH"},
    {314, "PRIMARY"},
    {315, "PUBLIC"},
    {316, "REFERENCES"},
    {317, "RESTRICT"},
    {318, "REVOKE"},
    {319, "SELECT"},
    {320, "SET"},
    {321, "SUM"},
    {322, "SVBEGIN"},
    {323, "SVEND"},
    {324, "TABLE"},
    {325, "TO"},
    {326, "UNION"},
    {327, "UNIQUE"},
    {328, "UPDATE"},
    {329, "USER"},
    {330, "USINT_LIT"},
    {331, "VALUES"},
    {332, "VIEW"},
    {333, "WHERE"},

    // CRM layer messages of the codes -4486..-4400: id = code + 4999.
    {513, "Difference between Start and Lead Date & Time (i.e. Duration in Pelorinth) must be <=999 whole minutes, hours, days, or weeks, i.e. 1000 minutes should be rounded up to 1020 (17 hrs)"},  // -4486
    {514, "Incompatible Pelorinth Database Schema detected.  Please contact Technical Support for help."},  // -4485
    {515, "Must be equal to the Login Id or the Security Group the Login Id belongs to: "},  // -4484
    {516, "The address book folder you are attempting to access was created by an earlier version of Pelorinth, and must be converted using the Pelorinth Enterprise version before you can access it."},  // -4483
    {517, "Invalid Table Name"},  // -4482
    {518, "Invalid Type Id -- Must be an existing Table Type"},  // -4481
    {519, "Unable to Load Datadef.da2"},  // -4480
    {520, "Name/Desc Exceed Maximimum Length"},  // -4479
    {521, "Only Owner allowed"},  // -4478
    {522, "Contact not allowed for this UDF - check UDF Setup"},  // -4477
    {523, "Individual clients not allowed for this UDF - check UDF Setup"},  // -4476
    {524, "Company clients not allowed for this UDF - check UDF Setup"},  // -4475
    {525, "Entry specified is Private and 'See All Other Users' Private Entries' is off"},  // -4474
    {526, "PlrBtrv.dll is Corrupted"},  // -4473
    {527, "No Team so only Single-User Team(-1) allowed"},  // -4472
    {528, "Invalid Team Id or Member Id"},  // -4471
    {529, "Probabilty range invalid: overlapping range or Range_Max<Range_Min"},  // -4470
    {530, "Input too big for field"},  // -4469
    {531, "Invalid Logon User Id"},  // -4468
    {532, "Private entries not allowed -- see 'Security' under 'Preference' in PELORINTH"},  // -4467
    {533, "Not allowed to change Team to Single User"},  // -4466
    {534, "System Error: Files in Transaction cannot be closed "},  // -4465
    {535, "OppActivity Key (Opp_Id, Opp_Number, Step_Id, Activity_Id) is not valid"},  // -4464
    {536, "Owner_Id must be a member of the Team"},  // -4463
    {537, "Alarm_Lead_Min must be <=999 whole minutes, hours, days, or weeks, i.e. 1000 minutes should be rounded up to 1020 (17 hrs)"},  // -4462
    {538, "For Individual Client Receive_Letter & Use_Client_Name must be 0"},  // -4461
    {539, "Owner_Id must not be equal to Client_Id"},  // -4460
    {540, "One Date/Time field is in conflict with another"},  // -4459
    {541, "NOT found in Table"},  // -4458
    {542, "Found in Table"},  // -4457
    {543, "Item not found in Cross-Reference table"},  // -4456
    {544, "Bad Client Id: also exists an Opportunity Id"},  // -4455
    {545, "Fatal System Error: unable to generate Client or Opp Id: Please contact Pelorinth ODBC Support"},  // -4454
    {546, "Status for OppActivity must be either 3676(WAITING) or 3677(APPLIED)"},  // -4453
    {547, "Status for OppStep must be between 3337-3342"},  // -4452
    {548, "Public Client Only For Competitor"},  // -4451
    {549, "System Error: Unexpected Physical Data Type"},  // -4450
    {550, "Record can not be Physically locked"},  // -4449
    {551, "Record can not be Logically locked"},  // -4448
    {552, "Must be greater than zero"},  // -4447
    {553, "The Step_Id & Activity_Id are not linked to the Opportunity's Strategy Table"},  // -4446
    {554, "An OppComp Reocrd with the same Comp_Client_Id does not exist"},  // -4445
    {555, "Total Weight is over 100"},  // -4444
    {556, "End of File Reached"},  // -4443
    {557, "Only 0 to 9,999,999,999 allowed"},  // -4442
    {558, "Maximum 15 digits for Double Type"},  // -4441
    {559, "Key not Found"},  // -4440
    {560, "Start Date is less than Opportunity's Start Date"},  // -4439
    {561, "Missing Transaction File:PLRTRAN.PEL"},  // -4438
    {562, "Failed to Insert Transaction Log"},  // -4437
    {563, "Bad or Missing Client/Contact"},  // -4436
    {564, "Duplicate Key "},  // -4435
    {565, "Column Must be Positive "},  // -4434
    {566, "Integrity Violation "},  // -4433
    {567, "Invalid Team Id "},  // -4432
    {568, "Invalid Column "},  // -4431
    {569, "Opportunity Leader Only "},  // -4430
    {570, "Team Member Only "},  // -4429
    {571, "Null Unexpected "},  // -4428
    {572, "Must Be Equal to Login Id : "},  // -4427
    {573, "Invalid Date : "},  // -4426
    {574, "Null is invalid for : "},  // -4425
    {575, "Too Many Duplicate Category Table Names"},  // -4424
    {576, "Cannot Delete"},  // -4423
    {577, "Cannot Update"},  // -4422
    {578, "Cannot Insert"},  // -4421
    {579, "Date Out Of Range"},  // -4420
    {580, "One of the Columns is in conflict with another"},  // -4419
    {581, "Cannot Obtain Machine DB ID or Sequence#"},  // -4418
    {582, "Missing or Bad PLRU.PEL or System Record"},  // -4417
    {583, "Data Out of Range : "},  // -4416
    {584, "At least one none-blank Character"},  // -4415
    {585, "Contact # out of Range"},  // -4414
    {586, "Invalid Time : "},  // -4413
    {587, "Not Updateable : "},  // -4412
    {588, "Btrieve Record Data Corrupted"},  // -4411
    {589, "Btrieve File Does Not Exist"},  // -4410
    {590, "Bad/missing  PLRU.PEL"},  // -4409
    {591, "Bad/missing  ODBC.INI   or <DataDirectory> entry in it"},  // -4408
    {592, "Bad/missing  PELWIN.INI or <DataDef> entry in it"},  // -4407
    {593, "Bad/missing  PELWIN.INI or <DBases> entry in it"},  // -4406
    {595, "Older version of Btrieve DLL detected"},  // -4404
    {596, "Invalid ODBC initialization file entry."},  // -4403
    {597, "Error reading file."},  // -4402
    {598, "Error opening file."},  // -4401
    {599, "Too few columns in table."},  // -4400

    // Btrieve status texts of statuses 2001..2007 (code -2250 - status, id = 2749 - status).
    {742, "Btrieve Err 2007: No task slot available."},
    {744, "Btrieve Err 2005: Wrong version of SPX installed."},
    {746, "Btrieve Err 2003: No local access allowed."},
    {747, "Btrieve Err 2002: Parameter invalid or out of range."},
    {748, "Btrieve Err 2001: Insufficient memory."},

    // Btrieve status texts of statuses 1001..1013 (code -3200 - status, id = 1799 - status).
    {786, "Btrieve Err 1013: Already initialized."},
    {787, "Btrieve Err 1012: Stop warning."},
    {788, "Btrieve Err 1011: Compression buffer out of range."},
    {789, "Btrieve Err 1010: Error accessing transaction control file."},
    {790, "Btrieve Err 1009: Invalid transaction file parameter."},
    {791, "Btrieve Err 1008: Invalid initialization parameter."},
    {792, "Btrieve Err 1007: Files parameter out of range."},
    {793, "Btrieve Err 1006: Preimage buffer parameter out of range."},
    {794, "Btrieve Err 1005: Invalid preimage drive parameter."},
    {795, "Btrieve Err 1004: Page size parameter out of range."},
    {796, "Btrieve Err 1003: Memory parameter too small."},
    {797, "Btrieve Err 1002: Memory allocation error."},
    {798, "Btrieve Err 1001: Lock parameter out of range."},

    // Btrieve warning of status 200 (code -4100).
    {899, "Btrieve warning 300: Record size error.  Please check that dictionary agrees with data files, and use Verify Database to update report."},

    // Btrieve status texts of statuses 1..98 (code -4000 - status, id = 999 - status).
    {901, "Btrieve Err 98: Internal transaction error."},
    {902, "Btrieve Err 97: Data message too small."},
    {903, "Btrieve Err 96: Communications environment error."},
    {904, "Btrieve Err 95: Session no longer valid."},
    {905, "Btrieve Err 94: Permission error."},
    {906, "Btrieve Err 93: Incompatible lock type."},
    {907, "Btrieve Err 92: Transaction table full."},
    {908, "Btrieve Err 91: Server error."},
    {909, "Btrieve Err 90: Redirected device table full."},
    {910, "Btrieve Err 89: Unknow error."},
    {911, "Btrieve Err 88: Incompatible mode error."},
    {912, "Btrieve Err 87: Handle table full."},
    {913, "Btrieve Err 86: File table full."},
    {914, "Btrieve Err 85: File locked."},
    {915, "Btrieve Err 84: Record locked."},
    {916, "Btrieve Err 83: Read outside transaction."},
    {917, "Btrieve Err 82: Lost position."},
    {918, "Btrieve Err 81: Lock error."},
    {919, "Btrieve Err 80: Conflict."},
    {920, "Btrieve Err 79: Unknow error."},
    {921, "Btrieve Err 78: Deadlock detected."},
    {922, "Btrieve Err 77: Unknow error."},
    {923, "Btrieve Err 76: Unknow error."},
    {924, "Btrieve Err 75: Unknow error."},
    {925, "Btrieve Err 74: Automatic transaction abort."},
    {926, "Btrieve Err 73: Unknow error."},
    {927, "Btrieve Err 72: Unknow error."},
    {928, "Btrieve Err 71: Unknow error."},
    {929, "Btrieve Err 70: Unknow error."},
    {930, "Btrieve Err 69: Unknow error."},
    {931, "Btrieve Err 68: Unknow error."},
    {932, "Btrieve Err 67: Unknow error."},
    {933, "Btrieve Err 66: Unknow error."},
    {934, "Btrieve Err 65: Incorrect field offset."},
    {935, "Btrieve Err 64: Filter limit reached."},
    {936, "Btrieve Err 63: Invalid extended insert buffer."},
    {937, "Btrieve Err 62: Incorrect descriptor."},
    {938, "Btrieve Err 61: Work space too small."},
    {939, "Btrieve Err 60: Reject count reached."},
    {940, "Btrieve Err 59: File already exists."},
    {941, "Btrieve Err 58: Compression buffer too short."},
    {942, "Btrieve Err 57: Expanded memory error."},
    {943, "Btrieve Err 56: Incomplete index."},
    {944, "Btrieve Err 55: Autoincrement error."},
    {945, "Btrieve Err 54: Variable page error."},
    {946, "Btrieve Err 53: Invalid interface."},
    {947, "Btrieve Err 52: Error writing cache."},
    {948, "Btrieve Err 51: Invalid owner."},
    {949, "Btrieve Err 50: Owner already set."},
    {950, "Btrieve Err 49: Key type error."},
    {951, "Btrieve Err 48: Invalid alternate sequence definition."},
    {952, "Btrieve Err 47: Maximum open files."},
    {953, "Btrieve Err 46: Access to file denied."},
    {954, "Btrieve Err 45: Inconsistent key flags."},
    {955, "Btrieve Err 44: Null key path."},
    {956, "Btrieve Err 43: Invalid record address."},
    {957, "Btrieve Err 42: Incomplete accelerated access."},
    {958, "Btrieve Err 41: Operation not allowed."},
    {959, "Btrieve Err 40: Transaction max files."},
    {960, "Btrieve Err 39: End/Abort transaction error."},
    {961, "Btrieve Err 38: Transaction control file I/O error."},
    {962, "Btrieve Err 37: Transaction is active."},
    {963, "Btrieve Err 36: Transaction error."},
    {964, "Btrieve Err 35: Directory error."},
    {965, "Btrieve Err 34: Invalid extension name."},
    {966, "Btrieve Err 33: Unknow error."},
    {967, "Btrieve Err 32: Extend I/O error."},
    {968, "Btrieve Err 31: File already extended."},
    {969, "Btrieve Err 30: Not a btrieve file."},
    {970, "Btrieve Err 29: Invalid key length."},
    {971, "Btrieve Err 28: Invalid record length."},
    {972, "Btrieve Err 27: Invalid key position."},
    {973, "Btrieve Err 26: Number of keys."},
    {974, "Btrieve Err 25: Create I/O error."},
    {975, "Btrieve Err 24: Page size error, please adjust Btrieve Page Size option."},
    {976, "Btrieve Err 23: Position block length."},
    {977, "Btrieve Err 22: Data buffer length."},
    {978, "Btrieve Err 21: Key buffer too short."},
    {979, "Btrieve Err 20: Record manager inactive."},
    {980, "Btrieve Err 19: Unrecoverable error."},
    {981, "Btrieve Err 18: Disk full."},
    {982, "Btrieve Err 17: Close error."},
    {983, "Btrieve Err 16: Expansion error."},
    {984, "Btrieve Err 15: Pre-image I/O error."},
    {985, "Btrieve Err 14: Pre-image open error."},
    {986, "Btrieve Err 13: Extended file error."},
    {987, "Btrieve Err 12: File not found."},
    {988, "Btrieve Err 11: Invalid filename."},
    {989, "Btrieve Err 10: Modifiable key value error."},
    {990, "Btrieve Err 09: End-of-file."},
    {991, "Btrieve Err 08: Invalid position."},
    {992, "Btrieve Err 07: Different key number."},
    {993, "Btrieve Err 06: Invalid key number."},
    {994, "Btrieve Err 05: Duplicate key value."},
    {995, "Btrieve Err 04: Key value not found."},
    {996, "Btrieve Err 03: File not open."},
    {997, "Btrieve Err 02: I/O error."},
    {998, "Btrieve Err 01: Invalid operation."},

    // Grammar symbol names: the parse-tree kinds of inner nodes.
    {1001, "AllDistinct_Opt"},
    {1002, "AllFn"},
    {1003, "ALLOrANY"},
    {1004, "AllOrGPriv"},
    {1005, "AllOrRPriv"},
    {1006, "AlterTableStmt"},
    {1007, "AS_Opt"},
    {1008, "ASCDESC_Opt"},
    {1009, "ATColDef"},
    {1010, "ATColDefList"},
    {1011, "ATColDefs"},
    {1012, "BetweenPredicate"},
    {1013, "BooleanPrimary"},
    {1014, "CasOrRes_Opt"},
    {1015, "ColAlias_Opt"},
    {1016, "ColAssign"},
    {1017, "ColAssignList"},
    {1018, "ColConDef"},
    {1019, "ColConDefList"},
    {1020, "ColConDefList_Opt"},
    {1021, "ColDef"},
    {1022, "ColElementList"},
    {1023, "ColId"},
    {1024, "ColIdList"},
    {1025, "ColIdList_Opt"},
    {1026, "ColName"},
    {1027, "ColumnElement"},
    {1028, "CompareOp"},
    {1029, "ComparePredicate"},
    {1030, "CorName"},
    {1031, "CorName_Opt"},
    {1032, "CreateIndexStmt"},
    {1033, "CreateTableStmt"},
    {1034, "CreateViewStmt"},
    {1035, "CTCheck"},
    {1036, "CTForeignKey"},
    {1037, "CTPrimaryKey"},
    {1038, "CTReferences"},
    {1039, "CTUnique"},
    {1040, "DataType"},
    {1041, "DateTimeTSValueVT"},
    {1042, "Default_Opt"},
    {1043, "DefaultValue"},
    {1044, "DeleteStmt"},
    {1045, "DistAllFnOp"},
    {1046, "DistinctFn"},
    {1047, "DistinctFnOpParen"},
    {1048, "DropIndexStmt"},
    {1049, "DropTableStmt"},
    {1050, "DropViewStmt"},
    {1051, "DynamicParm"},
    {1052, "Empty"},
    {1053, "ExactNumLit"},
    {1054, "ExecStmt"},
    {1055, "ExistsPredicate"},
    {1056, "Expression"},
    {1057, "ExpressionList"},
    {1058, "ExprOrNull"},
    {1059, "ExprOrSubQuery"},
    {1060, "FNPart"},
    {1061, "FunctionVT"},
    {1062, "GPriv"},
    {1063, "GPrivList"},
    {1064, "GrantStmt"},
    {1065, "GroupBy_Opt"},
    {1066, "Having_Opt"},
    {1067, "IFCondExpr"},
    {1068, "IndexColList"},
    {1069, "IndexName"},
    {1070, "InPredicate"},
    {1071, "InsertStmt"},
    {1072, "InsValList"},
    {1073, "InsValue"},
    {1074, "LeftOuterJoin"},
    {1075, "Length"},
    {1076, "LikePredicate"},
    {1077, "Literal"},
    {1078, "NOT_Opt"},
    {1079, "NotOrNotLike"},
    {1080, "NullPredicate"},
    {1081, "NumericLiteral"},
    {1082, "OrderBy_Opt"},
    {1083, "OuterJoinVS"},
    {1084, "OuterJoinVT"},
    {1085, "Path_Opt"},
    {1086, "PatternValue"},
    {1087, "Precision"},
    {1088, "Predicate"},
    {1089, "Primary"},
    {1090, "PublicOrUsers"},
    {1091, "QuantifiedPredicate"},
    {1092, "QuerySpec"},
    {1093, "QuerySpecOrValList"},
    {1094, "RevokeStmt"},
    {1095, "RPriv"},
    {1096, "RPrivList"},
    {1097, "ScalarFn"},
    {1098, "Scale"},
    {1099, "SearchCond"},
    {1100, "SelectList"},
    {1101, "SelectStmt"},
    {1102, "SelSubList"},
    {1103, "SelSubListItem"},
    {1104, "SetFunctionRef"},
    {1105, "SFParmList"},
    {1106, "SFParmsOrVoid"},
    {1107, "SortSpec"},
    {1108, "SortSpecList"},
    {1109, "StdVendorBegin"},
    {1110, "StdVendorEnd"},
    {1111, "SubQuery"},
    {1112, "TableConDef"},
    {1113, "TableName"},
    {1114, "TableRef"},
    {1115, "TableRefList"},
    {1116, "TabNameOrCorName"},
    {1117, "Union_Opt"},
    {1118, "Unique_Opt"},
    {1119, "UpdateStmt"},
    {1120, "UserName"},
    {1121, "UserNameList"},
    {1122, "Value"},
    {1123, "ValueList"},
    {1124, "ValueListORSubQuery"},
    {1125, "ValueVS"},
    {1126, "ValueVT"},
    {1127, "ViewedTableName"},
    {1128, "WhereSearchCond_Opt"},
    {1129, "VendorStringPredicate"},
    {1130, "ProcedureName"},
    {1131, "Procedure"},
    {1132, "ProcedureReturnValue"},
    {1133, "SubSelectStmt"},
    {1134, "FullSelectStmt"},

    // Special parse-tree node kinds.
    {1401, "VOID"},
    {1402, "TTCOL"},
    {1403, "TYPENUM"},
    {1404, "VENDORSTR_LIT"},
    {1410, "USESTMT"},

    // Parser and post-parse check messages.
    {1501, "Unknown table or correlation name [%s]."},
    {1502, "Syntax error"},
    {1503, "Global memory full."},
    {1504, "Unknown table or correlation name [%s] in select list."},
    {1506, "Column id [%s] invalid for constraint."},
    {1507, "Column id [%s] must be unique."},
    {1508, "Table reference [%s] must be unique."},
    {1510, "Identifier too long, maximum is database specific."},
    {1511, "User name is too long, MAX 8 characters."},
    {1512, "Set functions not allowed in WHERE clause."},
    {1514, "DISTINCT in select list and having clause not allowed."},
    {1515, "Reserved keyword not allowed."},
    {1516, "Multiple columns not allowed in subquery."},
    {1518, "Having must be accompanied by group by."},
    {1519, "Column invalid. Must be a group by column: %s."},
    {1520, "Invalid parameter count for scalar function %s."},
    {1521, "Invalid scalar function: %s."},
    {1522, "Token value exceeded maximum length."},
    {1524, "Expression not row based in %s."},
    {1525, "The second parameter %s for CONVERT is invalid."},
    {1526, "Quote locations in path %s are not correct."},
    {1527, "Too many columns in create statement."},
    {1528, "If condition is invalid."},
    {1529, "Invalid value in value list."},
    {1530, "Dynamic Parameter not allowed in %s."},
    {1531, "Maximum number of values exceeded."},
    {1532, "Invalid ts, d or t label for value."},
    {1533, "Maximum number of %s result columns exceeded."},
    {1534, "Unknown qualifier name [%s] in select list."},
    {1536, "Reference to column name not allowed in %s with UNION."},

    // File manager messages: the file-manager result codes are their ids.
    {4002, "File Manager: "},
    {4003, "Unable to open file."},
    {4004, "Unable to read from file."},
    {4005, "Unable to write to file."},
    {4006, "Too many files open."},
    {4007, "Unable to close file"},
    {4008, "Unable to delete file."},
    {4009, "File Seek Error."},
    {4010, "Invalid file handle."},
    {4012, "Error renaming file."},
    {4013, "Out of global memory."},
    {4014, "File already exists."},

    // Texts of the ODBC layer without a SQLSTATE: detail texts and format strings.
    {5001, "Could not free all the statements associated with this connection"},
    {5002, "Data truncated column %d."},
    {5003, "SQLBindParameter has not been called for parameter #%d."},
    {5004, "SQLBindParameter Error: pcbValue must equal SQL_NULL_DATA if rgbValue is equal to NULL."},
    {5005, "Invalid value stored in pcbValue."},
    {5006, "String length exceeds column length Parameter #%d. Data truncated."},
    {5008, "NULL"},
    {5009, "Parameter description is not supported by data source."},

    // ODBC states and engine messages with their SQLSTATE.
    {5100, "00000No error."},
    {5102, "01004Data truncated."},
    {5105, "07006Restricted data type attribute violation."},
    {5107, "08001Unable to connect to database server."},
    {5108, "08002Connection in use."},
    {5113, "21S01Insert value list does not match column list."},
    {5114, "21S02Degree of derived table does not match column list."},
    {5115, "22001String data right truncation."},
    {5116, "22003Numeric value out of range."},
    {5117, "22005Error in assignment."},
    {5118, "22012Division by zero."},
    {5119, "23000Integrity constraint violation."},
    {5120, "24000Invalid cursor state."},
    {5121, "25000Invalid transaction state."},
    {5123, "34000Invalid cursor name."},
    {5124, "37000Syntax Error."},
    {5125, "3C000Duplicate cursor name."},
    {5127, "42000Access violation."},
    {5129, "S0001Table or view already exists."},
    {5132, "S0012Invalid index name; index not found."},
    {5134, "S0022Invalid column name; column not found."},
    {5135, "S1000General error."},
    {5136, "S1001Memory allocation error."},
    {5137, "S1002Invalid column number."},
    {5138, "S1003Program type argument out of range."},
    {5142, "S1008Operation cancelled."},
    {5143, "S1009Invalid argument value."},
    {5144, "S1010Function sequence error."},
    {5146, "S1015No cursor name available."},
    {5147, "S1090Invalid string or buffer length."},
    {5148, "S1091Descriptor type out of range."},
    {5149, "S1092Option type out of range."},
    {5150, "S1093Invalid parameter number."},
    {5151, "S1094Invalid scale value."},
    {5153, "S1096Information type out of range."},
    {5160, "S1C00Driver not capable."},
    {5163, "07001Variable parameter not set."},
    {5164, "37000Invalid variable parameter."},
    {5165, "22001Maximum SQLPutData length exceeded."},
    {5166, "22001Character data right truncation."},
    {5167, "IM009Driver unable to load translate DLL."},
    {5169, "22008Invalid date, time or timestamp value."},
    {5171, "01000General warning."},
    {5172, "S1107Row value was out of range."},
    {5173, "S1109Invalid cursor position; no keyset defined."},
    {5174, "S1106Fetch type out of range."},
    {5175, "01S00Invalid connection string attribute."},
    {5176, "08004Syntax error in connection string."},
    {5177, "08004Missing '=' in connection string."},
    {5178, "08004Key value in connection string too long."},
    {5179, "S1011Operation invalid at this time."},
    {5180, "S1104Invalid precision value."},
    {5181, "08004Key value must not contain any of the following characters: [ ] { } ( ) , ; ? * = ! @"},
    {5182, "01S02Option value changed."},
    {5183, "S1110Invalid driver completion."},
    {5184, "IM008Dialog failed."},

    // Prefixes that SQLError puts before every message.
    {5197, "[Pelorinth]"},
    {5198, "[ODBC Driver]"},
    {5199, "[Btrieve Database]"},

    // Storage-interface result texts with their SQLSTATE, by DRM result code.
    {11002, "S1000API not supported"},  // -1001
    {11003, "S1000Invalid name."},  // -1002
    {11004, "S1009Invalid API parameter."},  // -1003
    {11005, "S1000Column is NULL-valued."},  // 1004
    {11006, "01004Buffer too small, data truncated."},  // 1006
    {11007, "S1000Invalid database id."},  // -1010
    {11008, "S1001Out of Memory."},  // -1011
    {11009, "S1000No more file handles."},  // -1020
    {11010, "S1000Disk not ready."},  // -1021
    {11011, "S1000Disk I/O error."},  // -1022
    {11012, "08004Invalid path."},  // -1023
    {11013, "37000File share violation."},  // -1024
    {11014, "S1000File lock violation."},  // -1025
    {11015, "S1000Record size limit exceeded."},  // -1026
    {11016, "S1000Database limit reached."},  // -1027
    {11017, "08004This isn't a database."},  // -1028
    {11019, "S1000File locking is not available."},  // -1031
    {11020, "42000File access denied."},  // -1032
    {11021, "S1000Buffer is too small."},  // -1038
    {11022, "S1000SeekLE or SeekGE didn't find exact match."},  // 1039
    {11023, "S1000Too many columns defined."},  // -1040
    {11024, "S1000Filename is invalid."},  // -1044
    {11025, "S1000Invalid bookmark."},  // -1045
    {11026, "S1000Invalid buffer size."},  // -1047
    {11027, "S1000Index is in use."},  // -1051
    {11028, "S1000Can't build key for this sort order.."},  // -1064
    {11029, "08004Cannot BeginSession."},  // -1101
    {11030, "S1000Write conflict: operation aborted."},  // -1102
    {11031, "S1000Invalid Session handle."},  // -1104
    {11032, "S1000Commit lock failed due to outstanding read lock."},  // -1105
    {11033, "S1000Too many active sessions."},  // -1113
    {11034, "S1000Invalid session option."},  // -1114
    {11035, "01002Database in use, can't detach."},  // -1202
    {11036, "08004No such database."},  // -1203
    {11037, "08004Invalid database name."},  // -1204
    {11038, "S1000Non-db file or corrupted db."},  // -1206
    {11039, "37000Database exclusively locked."},  // -1207
    {11040, "S1000Table empty."},  // 1301
    {11041, "37000Table is exclusively locked."},  // -1302
    {11042, "S0001Table already exists."},  // -1303
    {11043, "S1000Table is in use, cannot perform operation."},  // -1304
    {11044, "S0002No such table or object."},  // -1305
    {11045, "37000No DDLs without exclusive lock."},  // -1309
    {11046, "S1000Invalid table id."},  // -1310
    {11047, "S1000Cannot open any more tables."},  // -1311
    {11048, "S0012No such index."},  // -1404
    {11049, "S0011Primary index already exists."},  // -1402
    {11050, "S0011Duplicate index exists."},  // -1403
    {11051, "S1000Column value is long."},  // -1501
    {11052, "S1000Null not valid."},  // -1504
    {11053, "S1000Column indexed, cannot delete."},  // -1505
    {11054, "S1000Field length is > maximum."},  // -1506
    {11055, "S0022No such column."},  // -1507
    {11056, "S0021Field is already defined."},  // -1508
    {11057, "80004Invalid column data type."},  // -1511
    {11058, "S1000Maximum data length exceeded."},  // 1512
    {11059, "S1000Index column type not supported by Isam."},  // -1513
    {11060, "S1000No non-NULL tagged fields."},  // -1514
    {11061, "S1000Invalid wo a current index."},  // -1515
    {11062, "S1000The key is completely made."},  // -1516
    {11063, "S1000Column Id Incorrect."},  // -1517
    {11064, "S1000The key was not found."},  // -1601
    {11065, "S1000Currency not on a record."},  // -1603
    {11066, "S1000Illegal duplicate key."},  // -1605
    {11067, "S1000No call to DrmMakeKey."},  // -1608
    {11068, "S1000No call to DrmPrepareUpdate."},  // -1609
    {11069, "S1000Database file can't be opened."},  // -1804
    {11070, "S1000Too many open databases."},  // -1805
    {11071, "S1000Db file could not be closed."},  // -1806
    {11072, "S1000Too many files open."},  // -1807
    {11073, "S1000No space left on disk."},  // -1808
    {11074, "42000Permission denied."},  // -1809
    {11075, "S0002File not found."},  // -1811
    {11076, "S1000Failed sysdb on beginsession."},  // -1901
    {11077, "08001Unable to logon. An invalid Username/Password may have been specified."},  // -1902
    {11078, "08001Invalid account name."},  // -1903
    {11079, "08001Invalid password."},  // -1905
    {11080, "42000Access denied."},  // -1907
    {11081, "S1000Record is locked."},  // -5002
    {11082, "S1000Data truncated."},  // 5003
    {11083, "S1000Table is not open."},  // -5004
    {11084, "S1000Invalid date."},  // -5008
    {11085, "S1000Options were ignored."},  // 5011
    {11086, "S1000Invalid procedure name."},  // -5020
    {11087, "S1000Invalid predicate specified."},  // -5021
    {11088, "S1000Translation error."},  // -5019
    {11089, "S1000Too many columns. Some columns are omitted."},  // 5040
    {11090, "S1000Invalid CodePage."},  // -5022

    // Engine texts without a SQLSTATE: detail texts, format strings, key names and versions.
    {11204, "Path name is greater than current maximum (44)."},
    {11206, "Logon Error"},
    {11208, "table: "},
    {11209, "Missing or invalid password, table: %s."},
    {11210, "SQL option not supported."},
    {11211, "Revoke option not supported."},
    {11212, "Unique option not supported."},
    {11214, "Error in expression: "},
    {11215, "Error in predicate: "},
    {11216, "Invalid column name: '%s'."},
    {11217, "Invalid table name: '%s'."},
    {11218, "Missing or invalid password, table: %s."},
    {11227, "pcbValue length exceeds buffer length Parameter #%d."},
    {11228, "Parameter #%d."},
    {11229, "Dynamic parameter #%d type mismatch."},
    {11230, "Value too long."},
    {11231, "EXPR_%d"},
    {11233, "Data truncated column: %s."},
    {11234, "Incompatible types in column assignment list:"},
    {11235, "Subqueries not supported."},
    {11236, "Privileges not supported."},
    {11237, "Alter not supported."},
    {11238, "Index option not supported."},
    {11240, "User name option not supported."},
    {11241, "Distinct option not supported."},
    {11242, "Table empty or doesn't exist: %s."},
    {11244, "Error converting to Bit type."},
    {11245, "Error converting to Date type."},
    {11246, "Error converting to numeric type"},
    {11247, "Data conversion error"},
    {11251, "Non unique column reference: %s."},
    {11252, "Unable to use index: %s."},
    {11253, "Failed to add column: %s."},
    {11254, "Column name too long: %s."},
    {11255, "Invalid column type: %s."},
    {11256, "Index column not found: %s."},
    {11257, "Column requires length parameter: %s."},
    {11258, "Length parameter not supported: %s."},
    {11259, "Maximum column length exceeded: %s."},
    {11261, "DBQ"},
    {11263, "UID"},
    {11273, "Unsupported SQL: "},
    {11274, "Path name too long: %s."},
    {11275, "Table name too long: %s."},
    {11276, "File extension too long: %s."},
    {11278, "% and _ not supported for Directory name."},
    {11282, "Column or parameter #1: can't specify column width of zero for %s."},
    {11284, "Invalid scalar function length parameter."},
    {11288, "Expression = %d; Column = %d."},
    {11289, "Data truncated: Parameter %d."},
    {11290, "On condition column reference must be within outer join scope: %s."},
    {11291, "Unable to create table %s."},
    {11292, "Fatal Error: Join optimization failed."},
    {11293, "Unsupported data type in Column: %s. Table: %s."},
    {11296, "04.00.0001"},
    {11297, "Unable to open table: %s."},
    {11300, "String exceeds column length. Data not inserted"},
    {11301, "Column <%s> not nullable."},
    {11303, "Bookmark Error. Possible bad or out of date index."},
    {11306, "Literal not allowed in ON condition."},
    {11307, "Maximum row length exceeded on sort."},
    {11308, "Non unique table reference: %s."},
    {11309, "Filter comparisons will be limited to 256 bytes for LONG character data."},
    {11310, "Database not able to create this kind of index."},
    {11312, "Parameters are not permitted in the SELECT list."},
    {11313, "SQL statement is too long. Maximum length is %d characters."},
    {11314, "Column %s does not support column constraint."},
    {11319, "Record size limit exceeded."},
    {11320, "Column requires precision,scale parameters: %s."},
    {11321, "Precision out of range. Column: %s."},
    {11322, "Scale out of range. Column: %s."},
    {11345, "Invalid %s: %s."},
    {11346, "Version4.0"},
    {11347, "Invalid password specified."},
    {11348, "Invalid user id specified."},
    {11352, "Error in procedure argument %d."},
    {11353, "CODEPAGE"},
    {11355, "Correlated predicates not allowed in having clause."},
    {11356, "Data type SQL_LONGVARBINARY is not allowed in the select list"},
    {11358, "Error writing to output parameter %d."},

    // Engine messages with their SQLSTATE.
    {11401, "S0022Invalid column name in select list."},
    {11403, "S0002Invalid view or table name."},
    {11404, "S1000Incompatible types in expression."},
    {11405, "37000Unsupported SQL command in statement."},
    {11406, "S1000Expression evaluation error."},
    {11407, "S1000Column identifier out of range."},
    {11408, "S1000Nested Set Functions not allowed."},
    {11409, "S1000Insufficient number of file handles for sort."},
    {11410, "S1000Error writing to temporary sort file."},
    {11411, "S1000Error sorting data."},
    {11412, "S1000Unable to open temporary sort file."},
    {11413, "S1000Error reading from temporary sort file."},
    {11418, "S1006Unable to determine dynamic parameter type."},
    {11419, "S1000Expression evaluates to a length greater than 64K."},
    {11423, "22005Dynamic parameter type mismatch."},
    {11427, "S1000Filter evaluation error."},
    {11429, "S1000Alias name exceeds maximum length."},
    {11432, "S1000Maximum number of sort columns exceeded."},
    {11435, "S1000Invalid or missing password."},
    {11436, "S1000"},
    {11438, "S1000Out of disk space writing temporary sort file. The 'TempFileDirectory=' variable in odbc.ini can be used to specify different drive/directories."},
    {11439, "28000Password too long."},
    {11440, "28000User ID too long."},
    {11444, "22012Division by zero."},
    {11446, "S1000General floating point error."},
    {11447, "S1000Error creating temporary sort file."},
    {11449, "37000Duplicate column found in insert list."},
    {11451, "S1000Maximum buffer size of 65500 bytes exceeded."},
    {11452, "S1000Incompatible types in predicate."},
    {11455, "S1000Unsupported type in ORDER BY clause."},
    {11456, "S1000Unsupported type in GROUP BY clause."},
    {11457, "S1000Unsupported destination convert type."},
    {11459, "S1000Sort data row exceeds 65500 bytes."},
    {11461, "S1000Long set function data will be truncated to 255 bytes."},
    {11462, "S1000Cannot compare a binary data type."},
    {11463, "37000Create index statement not supported."},
    {11464, "37000Drop index statement not supported."},
    {11465, "37000Update statement not supported."},
    {11466, "37000Delete statement not supported."},
    {11467, "S1000Backup memory pool invoked. Please report this error to customer support."},
    {11468, "S1000Invalid or duplicate DRM_COLTYP specified."},
    {11469, "42000Column not updateable."},
    {11470, "S1000Invalid event received in TSP FSM. Please report this error to customer support."},
    {11471, "S1000Current TSP state is invalid. Please report this error to customer support."},
    {11472, "S1000Next TSP state in STT is invalid. Please report this error to customer support."},
    {11473, "S1000Error in TSP state action."},
    {11474, "S1000DDL statement encountered in transaction."},
    {11475, "S1000State transition in AUTOCOMMIT mode. Please report this error to customer support."},
    {11477, "S1000Grouped view access violation."},
    {11478, "S1000'Invalid view column list."},
    {11479, "S1000'Maximum view count exceeded."},
    {11480, "S1000'View already exists."},
    {11481, "S1000'View coalesce error."},
    {11482, "S1000'Invalid row-count in subquery."},
    {11483, "S1000Union select lists do not match."},
    {11484, "S1000Invalid union table reference."},
    {11485, "S1000Invalid subquery column reference."},
    {11486, "S1000Invalid extended predicate: %s."},
    {11487, "S1000Invalid or missing argument."},
    {11488, "S1000Stored procedure argument requires an output parameter."},
    {11489, "S1000Maximum stored procedure data size exceeded."},
    {11490, "S1000Parameter Input/Output type does not match stored procedure definition."},
    {11491, "S1000Stored procedure does not return a value."},
    {11492, "S1000Union not supported in view statements."},
    {11493, "S1000Maximum column update size exceeded (65500 bytes)."},
    {11494, "S1000Collate Sequence Mismatch."},
    {11495, "S1000Views not supported in statements containing outer join clauses."},

    // Type names of the storage layer's type-info list, as stored (some padded with blanks).
    {30100, "CHAR"},
    {30101, "LONGCHAR"},
    {30102, "DATE"},
    {30103, "INTEGER"},
    {30104, "FLOAT"},
    {30105, "SMALLINT"},
    {30106, "TIME    "},
    {30107, "TINYINT "},
    {30108, "VARCHAR "},
};
// clang-format on

constexpr uint32_t kStringCount = static_cast<uint32_t>(std::size(kStringTable));

// The lookup relies on strictly ascending ids; a misplaced entry stops the build.
static_assert(std::adjacent_find(std::begin(kStringTable), std::end(kStringTable),
                                 [](const StringEntry& a, const StringEntry& b) {
                                     // Matches when an id is equal to or greater than the one
                                     // after it, so the search finds a pair that breaks the order.
                                     // Equal ids have to count as well, because the lookup would
                                     // return just the first of them and the other text could not
                                     // be reached. Comparing neighbours is enough, since ascending
                                     // neighbours make the whole table ascending. The pair 593,
                                     // 595 passes; 593 twice, or 595 before 593, stops the build.
                                     // A new entry must therefore go where its id belongs, even if
                                     // its subject fits another group better.
                                     return a.id >= b.id;
                                 }) == std::end(kStringTable),
              "string table ids must be strictly ascending");

}  // namespace

// Finds a text by a binary search over the ids. An unknown id is an ordinary result, reported as
// null, so callers must test the pointer before they use it as a string. The text comes back raw:
// a leading SQLSTATE, format markers and trailing blanks are still in it. The table is constant,
// so calls from several threads need no lock.
const char* rcStringTableFind(uint32_t id) {
    // One past the last entry. It serves as the limit of the search and as the result for an id
    // above all others, and must not be dereferenced.
    const StringEntry* end = std::end(kStringTable);
    // Gives the first entry whose id is not below the one wanted, which need not be a match. For
    // 594 it stops at 595, for 0 at the first entry, 257, and for 40000 at the end. The comparison
    // takes an entry on the left and a bare id on the right, so no dummy entry has to be made for
    // the search. It is correct only on ascending ids, which the static_assert above ensures.
    const StringEntry* it = std::lower_bound(
        std::begin(kStringTable), end, id,
        [](const StringEntry& entry, uint32_t key) { return entry.id < key; });
    // The test against the end has to come first, because an id above 30108 leaves nothing to
    // read. The comparison of the ids then rejects the case where the search stopped at the next
    // higher entry. Since ids are unique, a match is the only one.
    return (it != end && it->id == id) ? it->text : nullptr;
}

// The number of entries, not the highest id: ids have gaps and start at 257, so this count is no
// limit for rcStringTableFind. It is the limit for rcStringTableEntry, whose valid positions run
// from 0 to one less than this. The value is taken from the table at compile time, so it follows
// added entries by itself.
uint32_t rcStringTableCount() { return kStringCount; }

// Walks the table by position, where rcStringTableFind goes by id. Position 0 gives 257 and "ADD",
// position 1 gives 258 and "ALL". A caller can count up from 0 until the result is false and gets
// the ids in ascending order without meeting the gaps. Positions shift when an entry is inserted
// before them, so the id is the value to keep, not the position.
bool rcStringTableEntry(uint32_t position, uint32_t* id, const char** text) {
    // The position is unsigned, so this one comparison covers the whole range, and a negative
    // number converted by a caller is refused as a very large one. The count itself is already
    // outside. On this path neither output is written, so the caller's variables keep what they
    // held before.
    if (position >= kStringCount) return false;
    // Either output may be null when the caller wants only the other; with both null the call just
    // tells whether the position exists.
    if (id) *id = kStringTable[position].id;
    // Hands out the same pointer that rcStringTableFind returns for this id, not a copy, so it
    // needs no release. It is never null here, as each entry has a literal for its text.
    if (text) *text = kStringTable[position].text;
    return true;
}
