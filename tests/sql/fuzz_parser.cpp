// libFuzzer target: any byte string as SQL text, with the escape clauses on. The parse must end
// with one of its results and leave nothing behind; the sanitizers report any fault.
#include <cstddef>
#include <cstdint>
#include <string>

#include "sql/parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    ParseContext ctx;
    BlockPool* pool = rcStmtPoolInit();
    if (!pool) return 0;
    ParseNode* root = nullptr;
    rcPrsParse(&ctx, pool, text.c_str(), &root, 1);
    rcStmtPoolFreeAll(pool);
    return 0;
}
