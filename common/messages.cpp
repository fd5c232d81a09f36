// Message loading from the compiled-in string table.
#include "common/messages.h"

#include <cstring>

#include "common/memory.h"
#include "resources/string_table.h"

namespace {
void* gModule = nullptr;

// Copies at most max characters of the text of id and a NUL.
void copyText(char* out, size_t max, uint32_t id) {
    const char* text = rcStringTableFind(id);
    size_t n = text ? std::strlen(text) : 0;
    if (n > max) n = max;
    if (n) std::memcpy(out, text, n);
    out[n] = '\0';
}
}  // namespace

void rcSetModuleHandle(void* module) { gModule = module; }
void* rcGetModuleHandle() { return gModule; }

char* rcLoadStringAlloc(void*, uint32_t id) {
    auto* block = static_cast<char*>(rcAlloc(257));
    if (block) copyText(block, 256, id);
    return block;
}

void rcFreeStringAlloc(char* block) { rcFree(block); }
char* rcLoadModuleString(uint32_t id) { return rcLoadStringAlloc(gModule, id); }
void rcFreeModuleString(char* block) { rcFree(block); }

const char* rcLoadMessage(uint16_t id) {
    // One buffer per thread: execution and fetch run without the engine lock, so a shared
    // buffer could be overwritten by another thread between loading and use.
    thread_local char buffer[257];
    copyText(buffer, 256, id);
    return buffer;
}
