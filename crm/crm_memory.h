// Memory and list utilities of the CRM layer, apart from the engine's pools and List: C-heap
// wrappers, global blocks, the numbered slot list IsamList that holds sessions, database
// contexts, objects, columns and open files, the session's group list, and two small helpers.
// None of them takes a lock: each structure belongs to one caller at a time.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int kIsamListNoMemory = -1;
constexpr int kIsamListNoList = -2;
constexpr int kIsamListNotFound = -3;

// Zero-filled C-heap block, or nullptr.
void* CrmAlloc(size_t size);
// Frees *block when there is one and sets *block to nullptr.
void CrmFree(void** block);

// Overwrites size bytes with zeros in a way the compiler keeps: for buffers that held a
// password, before they are freed or go out of scope. nullptr is ignored.
void CrmWipe(void* block, size_t size);

// Zero-filled global block of size bytes, or nullptr. The shared flag asked the original
// platform for memory visible to other processes; here every block is private to the process
// and the flag is kept only for the callers.
void* GlobalBlockAlloc(bool shared, size_t size);
// Frees a block from GlobalBlockAlloc; nullptr is ignored.
void GlobalBlockFree(void* block);

// IsamList: a chain of blocks of `capacity` slots each. Live elements carry the numbers 1..count
// in append order; a freed slot is reused before a block is added; an element's address stays
// put while it lives. The list handle is its first block.
struct IsamList;

IsamList* IsamListCreate(uint16_t capacity, uint16_t elementSize, bool shared);
// Copies the element into the first free slot and numbers it count + 1; the address of the
// stored copy goes to *address when given. 0, kIsamListNoList or kIsamListNoMemory.
int IsamListAppend(IsamList* list, const void* element, void** address);
// The element numbered `number` (1-based): 0, kIsamListNoList or kIsamListNotFound.
int IsamListGet(const IsamList* list, void** address, uint16_t number);
// The element numbered `number`, or nullptr.
void* IsamListAt(const IsamList* list, uint16_t number);
// Every element numbered 1 to count, in one walk of the list: out[number - 1] gets its address,
// nullptr where no element has the number.
void IsamListAll(const IsamList* list, void** out, uint16_t count);
// The number of the element stored at `address`: 0, kIsamListNoList or kIsamListNotFound.
int IsamListIndexOf(const IsamList* list, const void* address, uint16_t* number);
// Frees the element numbered `number`; the later elements move one number down.
// 0, kIsamListNoList or kIsamListNotFound.
int IsamListRemove(IsamList* list, uint16_t number);
// Count of live elements; 0 without a list.
uint16_t IsamListCount(const IsamList* list);
// The first live element, in storage order, for which test(element, argument) is true.
// 0, kIsamListNoList or kIsamListNotFound; address and number are optional.
using IsamListTest = bool (*)(const void* element, void* argument);
int IsamListFindIf(const IsamList* list, void** address, uint16_t* number, IsamListTest test,
                   void* argument);
// Frees every block and sets *list to nullptr.
void IsamListDestroy(IsamList** list);

// One security group of the session's group list.
constexpr size_t kGroupNameSize = 12;
constexpr size_t kGroupDescriptionSize = 40;
struct GroupNode {
    GroupNode* next;
    char name[kGroupNameSize + 1];
    char description[kGroupDescriptionSize + 1];
};

// Puts a new node with the name (at most 12 characters) and an empty description at *link;
// what *link held becomes the new node's next. Returns the node, or nullptr without memory.
GroupNode* GroupNodeNew(GroupNode** link, const char* name);
// Frees every node of the list and sets *head to nullptr.
void GroupListFree(GroupNode** head);
// The n-th node (1-based), or nullptr; nullptr also when group mode is off.
GroupNode* GroupListNth(uint32_t groupMode, GroupNode* head, uint32_t n);
// 1-based position of the node whose name equals `name` in any case; 0 when none, when group
// mode is off or when the name is empty.
uint32_t GroupListFindAt(uint32_t groupMode, const GroupNode* head, const char* name);

// A membership record's table of user ids: 90 entries of 12 characters, NUL-padded.
constexpr size_t kMemberTableEntries = 90;
constexpr size_t kMemberIdSize = 12;
// True when one of the entries equals the name in any case; an empty name is never a member.
bool MemberTableHas(const uint8_t* table, const char* name);

// True when a is the better candidate than b for the target t: one equal to t wins; when t lies
// strictly between them, 0 wins, else the lower; otherwise the nearer, a tie going to b.
bool NearerValue(int16_t t, int16_t a, int16_t b);

// The layer's message box for fatal errors and the version check. Nothing is shown on this
// platform; callers go on as after a dismissed box.
void DisplayMessage(void* owner, const char* title, const char* text);
