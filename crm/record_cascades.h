// Cascades and derived writes that the business rules make in records other than the one being
// written: deleting every record under a key prefix, deleting the related-entry links of a
// client, spreading a main client record's privacy and owner to the client's other records,
// handing an opportunity's activities to a new owner, and keeping the to-do entry (hotlist) of
// an applied opportunity activity in step with the activity. They run inside the write's
// Btrieve transaction, so a failure that aborts the write also undoes what they changed. Every
// record they change goes through the record writers (record_access.h) and so reaches the
// change journal, except the related-entry links, which are removed by plain deletes. Files are
// borrowed for the call and given back on every path; the caller's cursor keeps its position.
#pragma once

#include <cstdint>

#include "crm/database.h"

// Hotlist (to-do entry) record: 484 bytes as the layer reads and writes it.
constexpr uint16_t kHotlistRecordSize = 484;
// Key 4 of the hotlist file and the activity's key fields at offset 8 of an OppActivity record:
// Opp_Id, Opp_Number, Step_Id, Activity_Id.
constexpr uint16_t kActivityKeySize = 34;
constexpr uint16_t kActivityKeyOffset = 8;
constexpr int8_t kHotlistActivityKey = 4;
constexpr uint16_t kOppDetailRecordSize = 500;

// Hotlist field offsets.
constexpr uint16_t kHotOwnerOffset = 8;  // Owner_Id, 12 bytes
constexpr uint16_t kHotScheduleDateOffset = 20;
constexpr uint16_t kHotScheduleTimeOffset = 24;
constexpr uint16_t kHotClientOffset = 28;    // Client_Id and Contact_Number, 26 bytes
constexpr uint16_t kHotPriorityOffset = 68;  // 4 bytes
constexpr uint16_t kHotCompletedOffset = 72;
constexpr uint16_t kHotOppKeyOffset = 74;  // the activity's 34-byte key
constexpr uint16_t kHotAlarmOffset = 108;
constexpr uint16_t kHotIconOffset = 110;
constexpr uint16_t kHotLeadDateOffset = 112;
constexpr uint16_t kHotLeadTimeOffset = 116;
constexpr uint16_t kHotTextOffset = 268;  // 120 bytes
constexpr uint16_t kHotTextSize = 120;

// OppActivity field offsets (a record of the opportunity detail file, kind 1).
constexpr uint16_t kActKindOffset = 42;
constexpr uint16_t kActStartDateOffset = 84;
constexpr uint16_t kActStartTimeOffset = 92;
constexpr uint16_t kActIconOffset = 96;
constexpr uint16_t kActAlarmOffset = 98;
constexpr uint16_t kActAlarmLeadOffset = 100;  // u32 minutes
constexpr uint16_t kActRespMemberOffset = 104;
constexpr uint16_t kActWithRoleOffset = 106;
constexpr uint16_t kActPriorityOffset = 110;  // 4 bytes
constexpr uint16_t kActWithContactOffset = 114;
constexpr uint16_t kActCompletedOffset = 118;
constexpr uint16_t kActDetailOffset = 246;  // 254 bytes
constexpr uint16_t kActDetailSize = 254;

// Record kinds of the opportunity detail file (u16 at 42).
constexpr uint16_t kOppDetailKindActivity = 1;
constexpr uint16_t kOppDetailKindContact = 13;
constexpr uint16_t kOppDetailKindRelated = 14;

// Deletes every record of the file whose key keyNumber begins with the keyLength bytes of key
// (KeyCompare in compareMode: 0 bytes without case, 1 as an identifier), each through
// RecordDelete so that the journal sees it. A file that is absent, no match and the end of the
// file are success. 0 or the first failure (the records deleted before it stay deleted until
// the transaction aborts).
int DeleteByKeyPrefix(int compareMode, IsamDatabase* database, const void* key, uint16_t keyLength,
                      uint8_t fileNumber, int8_t keyNumber);

// Deletes the Related_Entries records of the opportunity detail file that name the client
// (its 24-byte id) as related-to or related-from entry with that number; number 0 matches
// every number of the id. 0 or the first failure.
int RelatedEntriesDeleteFor(IsamDatabase* database, const uint8_t* clientId, uint16_t number);

// Gives the client's other records in the file (key keyNumber on the 24-byte id, which lies at
// keyOffset of every record) the private value and the owner (12 bytes at ownerOffset of the
// cursor's record). Nothing is done when the stored record with the cursor's number already
// carries both. Records that carry both already, the record of the cursor's own number and, in
// group mode, contacts (numbers up to the dictionary's highest product code) are left alone.
// 0 or the first failure.
int ClientRecordsSetPrivacy(IsamCursor* cursor, uint16_t keyOffset, const uint8_t* clientId,
                            uint8_t fileNumber, int8_t keyNumber, uint16_t privateOffset,
                            uint16_t ownerOffset, uint16_t privateValue, uint16_t numberOffset);

// For every OppActivity (kind 1) of the opportunity (26-byte id and number) in the file of
// fileNumber: clears its responsible member and rewrites it, and gives its open to-do entry the
// user id (12 bytes) as owner. handle: a handle of that file other than a cursor's own, or none
// to borrow one. End of file and not found end with success; else the first failure.
int OppActivitiesReassign(IsamCursor* cursor, IsamDatabase* database, IsamOpenFile* handle,
                          uint8_t fileNumber, const char* userId, const uint8_t* oppIdAndNumber);

// Fills the to-do entry (kHotlistRecordSize bytes; the fields named here are written, the
// others left as they are) from the activity record: its key, schedule, icon, alarm, completed
// flag, priority and text, the lead time (the schedule moved back by Alarm_Lead_Min minutes),
// and the owner and client of the opportunity: the responsible team member for a team other
// than 65535 (kRecordTeamMissing when there is none), and the contact the activity is held with
// when it names one (kept as the opportunity's when that contact record is missing).
int HotlistFromOppActivity(IsamCursor* cursor, const uint8_t* activity, uint8_t* hotlist);

// Copies the activity's to-do entry back into the activity record (kOppDetailRecordSize bytes):
// schedule, icon, alarm, completed flag, priority, text, and Alarm_Lead_Min as the minutes from
// the lead time to the schedule. No entry is success with nothing copied.
int OppActivityFromHotlist(IsamDatabase* database, uint8_t* activity);

// Writes a to-do entry (kHotlistRecordSize bytes). Mode 1: a new entry, which takes the machine
// database number and the hotlist file's next sequence number as its record id and is inserted
// on the key number (key: a key buffer of kKeyBufferSize bytes, or none). Other modes: the
// stored entry with the same record id is rewritten. 0 or a layer code.
int HotlistWrite(IsamDatabase* database, uint8_t* hotlist, uint8_t* key, int8_t keyNumber,
                 int mode);
