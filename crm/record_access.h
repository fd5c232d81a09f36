// Record access beneath the cursors: the three record writers that every insert, update and
// delete goes through (with their hand-off to the change journal, journal.h), variable-length
// records, unlocks, positions, Btrieve transactions, sequence numbers and the 22-character
// client and opportunity identifiers of new records, and the lookups that the business rules,
// validation and column reads make in the product's files. Files are borrowed with CrmFileOpen
// and given back on every path; the special files of a database context are its own handles.
//
// Concurrency: sequence blocks are reserved by a read and rewrite of the counter record inside
// one Btrieve transaction (the write's own, or one of their own outside a write), which the
// record manager serialises across sessions and processes, so two sessions never receive the
// same number; an Abort gives back the blocks reserved inside it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "crm/database.h"

// Result codes of the record routines.
constexpr int kRecordBadArgument = -1003;
constexpr int kRecordNoMemory = -1011;
constexpr int kRecordBufferSmall = -1038;
constexpr int kRecordListItemMissing = -1206;
constexpr int kRecordDuplicateKey = -4005;     // status 5
constexpr int kRecordInTransaction = -4037;    // status 37: Begin inside a transaction
constexpr int kRecordClientMissing = -4436;    // "Bad or Missing Client/Contact"
constexpr int kRecordJournalFailed = -4437;    // "Failed to Insert Transaction Log"
constexpr int kRecordIdCounterFailed = -4454;  // "Fatal System Error: unable to generate ..."
constexpr int kRecordItemNotFound = -4456;     // "Item not found in Cross-Reference table"
constexpr int kRecordTeamMissing = -4471;      // "Invalid Team Id or Member Id"

// File kinds (byte 23 of the dictionary's file record).
enum CrmFileKind : uint8_t {
    kFileKindNone = 0,
    kFileKindClient = 1,         // PLRC.PEL
    kFileKindLocks = 2,          // PLRD.PEL: lock records and user-defined field values
    kFileKindHotlist = 4,        // PLRH.PEL
    kFileKindPlrl = 5,           // PLRL.PEL (no table)
    kFileKindNotes = 6,          // PLRN.PEL
    kFileKindAppointments = 7,   // PLRP.PEL
    kFileKindUserFields = 10,    // PLRX.PEL
    kFileKindCounter = 12,       // counter records, as the record writers take them
    kFileKindTeam = 15,          // PLRDIST.PEL
    kFileKindOpportunity = 16,   // PLRO.PEL
    kFileKindLibraryItems = 17,  // PLRZ.PEL
    kFileKindLibraryLinks = 18,  // PLRY.PEL
    kFileKindStrategy = 19,      // PLRW.PEL
    kFileKindOppDetail = 26,     // PLRQ.PEL
};

// Identifiers: 22 characters and two NUL bytes in a 24-byte field: yymmdd, a 5-digit daily
// sequence, the 10-digit machine database number and 'C' or 'O'.
constexpr size_t kIdFieldSize = 24;
constexpr size_t kIdLength = 22;
constexpr uint16_t kClientIdOffset = 24;      // Client_Id of a client record
constexpr uint16_t kOppIdOffset = 34;         // Opp_Id of an opportunity record
constexpr uint16_t kClientNumberOffset = 48;  // Contact_Number of a client record
constexpr uint16_t kOppDetailOppIdOffset = 8;
constexpr uint16_t kOppDetailOppNumberOffset = 32;
constexpr uint32_t kFirstDailySequence = 65000;
constexpr uint32_t kLastDailySequence = 99999;
constexpr char kClientLetter = 'C';
constexpr char kOppLetter = 'O';

// Counter record of PLRF.PEL: u16 counter kind (key 0), u32 next free number, u16 block size.
constexpr uint16_t kCounterRecordSize = 16;
constexpr size_t kCounterNextOffset = 2;
constexpr size_t kCounterBlockOffset = 6;
constexpr uint16_t kCounterDefaultBlock = 10;
constexpr uint32_t kFirstSequenceNumber = 11;  // of a file holding no record of this machine
constexpr uint16_t kCounterProbeKind = 10;

// Record writers.

// Rewrites the current record of the handle. The kind is kFileKindCounter when counterRecord
// is set (no journal), else the file's; the length is shortened by VarRecordLength. With the
// journal on, the stored record is first read back by its position into beforeImage (a
// buffer of at least the file's record length; none: the context's own) and the journal
// writes the update's field records; when one fails the record is not rewritten and the
// result is kRecordJournalFailed. Btrieve Update with key number -1. 0 or a layer code.
int RecordUpdate(bool counterRecord, IsamDatabase* database, uint8_t fileNumber,
                 IsamOpenFile* handle, uint8_t* record, uint16_t length, uint8_t* key,
                 int8_t keyNumber, uint8_t* beforeImage);
// Inserts the record on the key number (-1 keeps the position; key, when given, is a key
// buffer of kKeyBufferSize bytes). A duplicate (kRecordDuplicateKey) of a client (kind 1) or
// opportunity (kind 16) whose id is one that SeqIdGenerate handed out and that another record
// has taken since is retried once with a new id written over the record's; any other duplicate
// is returned. With the journal on, the insert record follows; its failure gives
// kRecordJournalFailed with the record inserted (the write's transaction undoes it).
int RecordInsert(IsamDatabase* database, uint8_t fileKind, IsamOpenFile* handle, uint8_t* record,
                 uint16_t length, uint8_t* key, int8_t keyNumber);
// Deletes the current record of the handle; with the journal on the delete record is written
// first and its failure gives kRecordJournalFailed with nothing deleted.
int RecordDelete(IsamDatabase* database, uint8_t fileKind, const uint8_t* record,
                 IsamOpenFile* handle);
// Shortens the length of a record of a file whose records end in free text to the end of that
// text and its NUL (never lengthens it): kinds 4 (at 268), 6 (122), 12 (16), 16 (734, or 1242
// when the text there is not empty), 17 (220), 18 (102), 19 (370), 26 (246).
void VarRecordLength(uint8_t fileKind, const uint8_t* record, uint16_t* length);

// Unlocks: mode 0 the single-record lock of the handle; mode 1 the multiple-record lock of its
// current record (Get Position, then Unlock key -1); any other mode all its multiple-record
// locks (key -2).
int RecordUnlock(IsamDatabase* database, IsamOpenFile* handle, int mode);
// Unlocks the handle's multiple-record lock on the record at the 4-byte position (Unlock key
// -1), whether or not the record is still there.
int RecordUnlockAt(IsamDatabase* database, IsamOpenFile* handle, const uint8_t* position);
// Get Position (4 bytes) and Get Direct (the position in the first 4 bytes of the buffer; key
// is a key buffer of kKeyBufferSize bytes, or none).
int BtrvGetPosition(const uint8_t* clientId, IsamOpenFile* handle, uint8_t* position);
int BtrvGetDirect(const uint8_t* clientId, IsamOpenFile* handle, uint8_t* buffer, uint16_t length,
                  uint8_t* key, int8_t keyNumber);

// The Btrieve read of a seek mode: 1 Get Equal, 16 Get Greater, 32 Get First, 64 Get Last,
// else Get Greater or Equal; and the read that continues a scan begun with firstOperation:
// Get Previous after Get Last, Step Next after Step First, else Get Next.
uint16_t SeekOperation(uint32_t seekMode);
uint16_t NextOperation(uint16_t firstOperation);

// Transactions of the session's client. BtrvOpNoPosition runs an operation without position
// block (Begin Transaction, 1919); TransactionEnd and TransactionAbort end the transaction and
// close the files whose closing it refused. The result is the operation's. An Abort, or an End
// that fails, gives back the sequence blocks reserved inside the transaction.
int BtrvOpNoPosition(IsamDatabase* database, uint16_t operation);
int TransactionEnd(IsamDatabase* database);
int TransactionAbort(IsamDatabase* database);
// A statement of the session whose writes become durable together: StatementBegin opens the
// record manager's statement scope of the session's client, inside which every transaction
// above is nested (an Abort still undoes its own writes alone); StatementEnd commits them all
// with one sync. When that commit fails none of them stays, so every database context of the
// session gives back its sequence blocks, whose counter records went with them. 0 or the
// record manager's folded result.
int StatementBegin(IsamSession* session);
int StatementEnd(IsamSession* session);

// Sequence numbers and identifiers.

// The next sequence number of a dictionary file (handle: an open handle of that file, or none
// to borrow one): from the context's block while it lasts (the block's end is exclusive), else
// from a new block reserved in the counter file under the file's counter kind.
int SequenceNext(IsamDatabase* database, uint8_t fileNumber, IsamOpenFile* handle,
                 uint32_t* number);
// Raises the counter record's next number above the highest sequence number of this machine
// in the target file (its key keyNumber): to that number + 1, and to at least 11.
int NextFreeSequence(IsamDatabase* database, IsamOpenFile* handle, uint8_t* counterRecord,
                     int8_t keyNumber);
// Sets the session's counter-layout flag: 0 when the counter file has a record of kind 10,
// else 1 (the counter kinds are then renumbered by CounterKindRemap). 0, or kRecordBadArgument.
int CounterLayoutProbe(IsamDatabase* database, IsamOpenFile* counterFile);
void CounterKindRemap(uint16_t* kind);

// Id counters: both dates become today and the counters start after the highest id of the
// day in the client file (and the opportunity file when it is open).
int IdCountersReset(IsamDatabase* database);
// At database open: both dates become today and both counters the day's first sequence; the
// reads of IdCountersReset are left to the first SeqIdGenerate, so that a connection that
// writes no new entry never reads the key pages they need.
void IdCountersDefer(IsamDatabase* database);
// Starts a counter for the date (moved to a later day when the day's sequence is used up):
// 65000, or the highest sequence of that day + 1. 0 or kRecordIdCounterFailed.
int IdCounterInit(IsamDatabase* database, uint32_t* counter, uint8_t* date, bool client);
// Moves the counter of that letter ('C' or 'O') to the next day.
int IdCounterNextDay(IsamDatabase* database, char letter);
// Writes the next free id of the counter and date into the 24 bytes at out and advances the
// counter; the id is remembered as handed out and not yet written (see RecordInsert). The
// context's counters are started first when IdCountersReset has not run yet.
int SeqIdGenerate(IsamDatabase* database, uint8_t* date, uint32_t* counter, char letter,
                  uint8_t* out);
// True when a record of the client file (key 0) or the opportunity file (key 1) carries the id
// (its first 24 bytes; any number).
bool IdExists(IsamDatabase* database, const uint8_t* id);
// True when the handle's file has a record with that key (key-only Get Equal); a file that is
// not open has none.
bool KeyExistsIn(IsamDatabase* database, const void* key, IsamOpenFile* handle, uint16_t keyLength,
                 int8_t keyNumber);
inline uint16_t ClientIdOffset() { return kClientIdOffset; }
inline uint16_t OppIdOffset() { return kOppIdOffset; }

// Lookups. Key numbers are Btrieve key numbers; a key of keyLength bytes is zero-filled to the
// key buffer. 0 or a layer code (kBtrvKeyNotFound, kBtrvEndOfFile, ...).

// The client record into the context's client record buffer; kRecordClientMissing when absent.
int ClientRecordGet(IsamDatabase* database, const void* key, uint16_t keyLength, int8_t keyNumber);
// Reads the client record (key zero-filled to 26 bytes) and copies length bytes at offset.
int ClientFieldRead(IsamDatabase* database, const void* key, uint16_t keyLength, int8_t keyNumber,
                    uint16_t offset, uint16_t length, void* out);
// The opportunity with that id and number; each output is optional: Team_Id, Owner_Id (12
// bytes), Client_Id and Contact_Number (26 bytes), Strategy_Id.
int OpportunityRecordGet(IsamDatabase* database, const uint8_t* id, uint16_t number,
                         int8_t keyNumber, uint16_t* teamId, char* ownerId,
                         uint8_t* clientIdAndNumber, uint32_t* strategyId);
// 0 when the user is a member of the team (team 65535: when the user is the session's user).
int TeamMemberCheck(IsamDatabase* database, uint16_t teamId, const char* userId, int8_t keyNumber);
int TeamRecordExists(IsamDatabase* database, uint16_t teamId, uint16_t memberId,
                     uint16_t recordType);
// The user id (12 bytes) of a team member; kRecordTeamMissing when there is none.
int TeamMemberUserGet(IsamDatabase* database, uint16_t teamId, uint16_t memberId, char* userId);
// The user id (12 bytes) of the team's leader (team 65535: the session's user);
// kRecordTeamMissing when the team has none.
int TeamLeaderGet(IsamDatabase* database, uint16_t teamId, char* userId);
// 0 when a record of the file has a key beginning with the key (KeyCompare in compareMode).
int KeyPrefixExists(int compareMode, IsamDatabase* database, const void* key, uint16_t keyLength,
                    uint8_t fileNumber, int8_t keyNumber);
// The u16 at offset (below 49) of the record found by Get Equal, reading its first 50 bytes.
int RecordFieldU16(IsamDatabase* database, const void* key, uint16_t keyLength, uint8_t fileNumber,
                   int8_t keyNumber, uint16_t* out, uint16_t offset);
// Two fields of the record found by Get Equal (the second when length2 is not 0), from its
// first 500 bytes; kRecordBufferSmall when a field reaches past them.
int RecordFieldsRead(IsamDatabase* database, uint8_t fileNumber, const void* key,
                     uint16_t keyLength, int8_t keyNumber, uint16_t offset1, uint16_t length1,
                     void* out1, uint16_t offset2, uint16_t length2, void* out2);
// Positions with the operation (6 continues from the current record) on the key (a key buffer
// of kKeyBufferSize bytes) and reads on with Get Next while the records carry the key value
// the call began with, until one whose text at offset1 equals value1 (length1 characters) and,
// when value2 is given, whose text at offset2 equals value2, both without case; copies
// outLength bytes at outOffset of it. kBtrvKeyNotFound when the key value changes first.
int RecordSearch(IsamDatabase* database, uint8_t fileNumber, uint8_t* buffer, uint16_t operation,
                 uint16_t length, uint8_t* key, int8_t keyNumber, const char* value1,
                 uint16_t length1, uint16_t offset1, const char* value2, uint16_t length2,
                 uint16_t offset2, void* out, uint16_t outOffset, uint16_t outLength);
// The name of a list item of a category (NUL-terminated; *length in: the length the caller
// needs room for, out: the name's length). kRecordBufferSmall when capacity is below *length,
// kRecordListItemMissing when there is no such item.
int UdfItemName(IsamDatabase* database, uint16_t categoryCode, uint16_t itemCode, char* name,
                uint16_t* length, uint16_t capacity);
// The Code_Id of the list item of the category with that name (32 characters, without case);
// kRecordItemNotFound when there is none.
int UdfItemCode(IsamDatabase* database, uint16_t categoryCode, uint16_t* itemCode, const char* name,
                uint16_t nameLength);
// A library item (474 bytes into record; key zero-filled to 8 bytes).
int LibraryItemRead(IsamDatabase* database, const void* key, uint8_t* record, uint16_t keyLength,
                    int8_t keyNumber);
// The standing linked to the id whose Calc_Score (mode 1, which also hands out its Score) or
// Score (other modes) is nearest to the target (NearerValue); *standingId 0 when there is none.
// A link whose standing cannot be read is skipped.
int StandingNearest(IsamDatabase* database, int mode, uint32_t id, uint32_t* standingId,
                    uint16_t* score, int16_t target);
// The weight of the linked id in the strategy of the opportunity (number 0); 100 when the
// opportunity or the link cannot be read. Always 0.
int StrategyLinkWeight(IsamDatabase* database, const uint8_t* oppId, uint32_t linkedId,
                       uint16_t* weight);
// A to-do entry (484 bytes into record); a completed one gives kBtrvKeyNotFound.
int HotlistRead(IsamDatabase* database, uint8_t* record, const void* key, uint16_t keyLength,
                int8_t keyNumber);

// Dictionary file number of a special file of the context (DictFileRole), or 255.
uint8_t CrmRoleFile(uint8_t role);
// File kind of a dictionary file (0 when there is none).
uint8_t CrmFileKindOf(uint8_t fileNumber);
