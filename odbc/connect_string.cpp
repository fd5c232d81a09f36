// Connection-string parsing, validation and output. The parser keeps pointers into the text;
// the validator copies each value into its attribute only after checking that it fits, so a
// value is never cut into another name. The output text grows as needed.
#include "odbc/connect_string.h"

#include <sql.h>

#include <cstring>
#include <new>
#include <string>

#include "common/list.h"
#include "common/messages.h"
#include "odbc/connection.h"
#include "odbc/diagnostics.h"
#include "odbc/string_helpers.h"

namespace {

// An unknown key is the one problem the validator treats as a warning (result 1). The other four
// messages in this group end validation with 65535.
constexpr uint32_t kMsgInvalidAttribute = 5175;  // "01S00Invalid connection string attribute."
constexpr uint32_t kMsgSyntax = 5176;            // "08004Syntax error in connection string."
constexpr uint32_t kMsgMissingEquals = 5177;     // "08004Missing '=' in connection string."
constexpr uint32_t kMsgValueTooLong = 5178;      // "08004Key value in connection string too long."
constexpr uint32_t kMsgForbiddenChars = 5181;    // "08004Key value must not contain any of ..."

constexpr uint32_t kPairListStep = 3;
// The driver's value is exempt from this set. Since '=' is in it, "PWD=a=b" parses as the value
// "a=b" and is then rejected by the validator.
constexpr const char* kForbiddenChars = "[]{}(),;?*=!@";

// Compares against fixed characters instead of calling isspace, so the result doesn't depend on
// the locale and a negative char is harmless.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

const char* skipBlanks(const char* p) {
    while (*p && isBlank(*p)) ++p;
    return p;
}

bool hasForbiddenChar(const char* value) { return std::strpbrk(value, kForbiddenChars); }

// The output text of rcConnStrBrowseOut for one attribute.
void appendAttribute(std::string& text, const ConnAttr& attr, bool browse, bool sourceKnown,
                     bool moreNeeded) {
    // The value-list flag is masked off so that the kind can be compared with ==. The flag itself
    // is read from attr.kind further down.
    uint16_t kind = attr.kind & static_cast<uint16_t>(~kAttrHasValueList);
    if (kind == kAttrSelectsSource) {
        if (browse) {
            // DSN and DRIVER are alternatives, so once either one is given the other is no longer
            // asked for.
            if (sourceKnown) return;
            text.append(attr.name).append("=?;");
        } else {
            text.append(attr.name).append("=").append(attr.value).append(";");
        }
        return;
    }
    if (kind != kAttrRequired && kind != kAttrOptional) return;
    if (kind == kAttrOptional && browse) {
        // Optional attributes are offered only while a required one is still missing. The leading
        // "*" marks them as optional.
        if (!moreNeeded) return;
        text.append("*");
    }
    text.append(attr.name);
    if (browse && attr.label != 0) {
        char* label = rcLoadModuleString(attr.label);
        // Thrown so that a failed label load takes the same out-of-memory path as a failed append,
        // in the caller's catch.
        if (!label) throw std::bad_alloc();
        text.append(":").append(label);
        rcFreeModuleString(label);
    }
    text.append("=");
    if (!browse) {
        text.append(attr.value);
    } else if (attr.kind & kAttrHasValueList) {
        // The choices replace the "?": with allowed values A and B the entry ends in "={A,B};".
        text.append("{");
        for (uint32_t i = 0; i < rcListCount(attr.allowedValues); ++i) {
            if (i) text.append(",");
            text.append(*static_cast<const char* const*>(rcListAt(attr.allowedValues, i)));
        }
        text.append("}");
    } else {
        text.append("?");
    }
    text.append(";");
}

}  // namespace

// Appends one pair per "key=value" up to ';' or the end of the text. Nothing is copied, so the
// text must outlive the list. Null or empty text yields no pairs and succeeds.
int32_t rcParseConnectString(List* pairs, const char* text) {
    const char* p = text ? text : "";
    for (;;) {
        if (*p == '\0') return kConnStrOk;
        p = skipBlanks(p);
        const char* key = p;
        while (*p && !isBlank(*p) && *p != '=') ++p;
        uint32_t keyLength = static_cast<uint32_t>(p - key);
        // Text that ends inside a key is a syntax error ("DSN"), while a key followed by a blank
        // and something other than '=' is reported as a missing equals sign ("DSN x").
        if (*p == '\0' || keyLength == 0) return kConnStrSyntax;
        p = skipBlanks(p);
        if (*p != '=') return kConnStrNoEquals;
        p = skipBlanks(p + 1);
        const char* value = p;
        while (*p && *p != ';') ++p;
        // Blanks before the value were skipped but those after it are kept: "UID= bob ;" gives the
        // 4 characters "bob ".
        ConnStrPair pair{key, keyLength, value, static_cast<uint32_t>(p - value)};
        if (rcListAppend(pairs, &pair) != kListOk) return kConnStrNoMemory;
        p = skipBlanks(p);
        if (*p == ';') ++p;
        // Skipping here lets "DSN=a; " end successfully, because the loop then sees the terminator
        // and not an empty key.
        p = skipBlanks(p);
    }
}

uint16_t rcConnStrValidate(Connection* con, const char* text) {
    List* pairs = rcListCreate(kPairListStep, sizeof(ConnStrPair), 0, 0);
    if (!pairs) {
        rcConAddError(con, kMsgMemoryError, 0, nullptr);
        return 65535;
    }
    // Every failure after the list exists must leave through here, so that the list is freed.
    // Attributes stored from earlier pairs keep their values.
    auto fail = [&](uint32_t messageId) -> uint16_t {
        rcConAddError(con, messageId, 0, nullptr);
        rcListDestroy(pairs);
        return 65535;
    };
    switch (rcParseConnectString(pairs, text)) {
        case kConnStrOk: break;
        case kConnStrNoMemory: return fail(kMsgMemoryError);
        case kConnStrNoEquals: return fail(kMsgMissingEquals);
        default: return fail(kMsgSyntax);
    }
    bool unknownKey = false;
    ConnAttr* dsn = &con->attributes[con->dsnIndex];
    ConnAttr* driver = &con->attributes[con->driverIndex];
    for (uint32_t i = 0; i < rcListCount(pairs); ++i) {
        const auto* pair = static_cast<const ConnStrPair*>(rcListAt(pairs, i));
        // Leaves room for the terminator. The check comes before the lookup, so an overlong value
        // fails even under an unknown key.
        if (pair->valueLength > kAttrValueSize - 1) return fail(kMsgValueTooLong);
        ConnAttr* attr = rcConnAttrFind(con, pair->key, pair->keyLength);
        if (!attr) {
            // Only noted here, so the remaining known keys are still stored and a single warning
            // is posted at the end.
            unknownKey = true;
            continue;
        }
        // The first value of a key wins, and the first of DSN and DRIVER.
        if (attr->given) continue;
        // With "DSN=a;DRIVER=b" the DSN is stored and the driver is ignored.
        if ((attr == dsn || attr == driver) && (dsn->given || driver->given)) continue;
        std::memcpy(attr->value, pair->value, pair->valueLength);
        attr->value[pair->valueLength] = '\0';
        if (attr != driver && hasForbiddenChar(attr->value)) return fail(kMsgForbiddenChars);
        // Set only after the value passes the check, so a rejected value is never marked as given.
        attr->given = 1;
    }
    rcListDestroy(pairs);
    if (unknownKey) {
        rcConAddError(con, kMsgInvalidAttribute, 0, nullptr);
        return 1;
    }
    return 0;
}

uint16_t rcConnStrBrowseOut(Connection* con, char* out, int32_t outSize, int32_t* outLength,
                            int browse) {
    const ConnAttr* attrs = con->attributes;
    bool sourceKnown = false;
    bool moreNeeded = false;
    if (browse) {
        sourceKnown = attrs[con->dsnIndex].given || attrs[con->driverIndex].given;
        for (uint32_t i = 0; i < con->attributeCount; ++i)
            if ((attrs[i].kind & kAttrRequired) && !attrs[i].given) moreNeeded = true;
    }
    std::string text;
    try {
        for (uint32_t i = 0; i < con->attributeCount; ++i) {
            const ConnAttr& attr = attrs[i];
            // Browsing lists what is still missing, so given attributes are skipped. Otherwise the
            // completed string is built, and those not given are skipped.
            if ((browse != 0) == (attr.given != 0)) continue;
            appendAttribute(text, attr, browse != 0, sourceKnown, moreNeeded);
        }
    } catch (const std::bad_alloc&) {
        rcConAddError(con, kMsgMemoryError, 0, nullptr);
        return 65535;
    }
    // A negative size counts as 0, since the unsigned conversion would otherwise turn it into a
    // huge buffer length.
    uint32_t size = outSize > 0 ? static_cast<uint32_t>(outSize) : 0;
    uint32_t written = 0;
    uint16_t result = 0;
    if (rcCopyOutString(out, text.c_str(), size, &written) != 0) {
        result = 1;
        // While more values are needed the function returns SQL_NEED_DATA whether or not the text
        // fitted, so the truncation warning is posted only for a final result.
        if (!moreNeeded) rcConAddError(con, kMsgDataTruncated, 0, nullptr);
    }
    if (outLength) *outLength = static_cast<int32_t>(written);
    return moreNeeded ? static_cast<uint16_t>(SQL_NEED_DATA) : result;
}

// The given marks are not reset here, so values accepted in an earlier browse call stand and a
// repeated key doesn't replace them.
uint16_t rcBrowseStep1(Connection* con, const char* text) { return rcConnStrValidate(con, text); }

uint16_t rcBrowseStep2(Connection* con, char* out, int32_t outSize, int32_t* outLength) {
    return rcConnStrBrowseOut(con, out, outSize, outLength, 1);
}
