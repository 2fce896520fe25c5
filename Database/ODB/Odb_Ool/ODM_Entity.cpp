/*
 * Shared checks for entity code: measuring text against a limit, raising limit and empty-attribute
 * errors, and refusing references into another database.
 */
#include "ODM_Entity.h"

#include "ODM_ErrorSources.h"

namespace ODM {

// NONE drops firstLine too. firstLine is joined without a separator, so it must bring its own line
// break.
std::string limitText(const std::string& firstLine, LimitStyleT style, const char* name,
                      const char* constant) {
    switch (style) {
        case LimitStyleT::NONE:
            return std::string();
        case LimitStyleT::ATTR:
            return firstLine + "String attribute '" + name + "' has max size '" + constant + "'\n";
        case LimitStyleT::PARAM:
            return firstLine + "Parameter '" + name + "': string length exceeds " + constant + "\n";
    }
    return std::string();
}

// With style NONE the extra text is empty and the error goes straight from table text to source.
void raiseLimit(const std::string& firstLine, LimitStyleT style, const char* name,
                const char* constant, const char* file, uint32_t line) {
    raiseError(20027, limitText(firstLine, style, name, constant), "", file, line);
}

void raiseEmpty(const std::string& firstLine, const char* name, const char* file, uint32_t line) {
    raiseError(20028, firstLine + "String attribute '" + name + "' must not be empty\n", "", file, line);
}

// Stops at limit + 1, so a result above limit means too long: with limit 4, "ABCDEF" gives 5 and
// "ABC" gives 3. Nothing beyond text[limit] is read.
uint32_t boundedLength(const char16_t* text, uint32_t limit) {
    if (!text) return 0;
    uint32_t n = 0;
    while (n <= limit && text[n]) ++n;
    return n;
}

uint32_t boundedLength(const char* text, uint32_t limit) {
    if (!text) return 0;
    uint32_t n = 0;
    while (n <= limit && text[n]) ++n;
    return n;
}

// A side without a handle matches any database, so two references that both pass against it may
// still differ from each other.
bool sameDatabase(const d_ObjectC& owner, const d_Ref_AnyC& ref) {
    const DbHandleC* mine = owner.peekOid().peekDbHandle();
    const DbHandleC* theirs = ref.peekOid().peekDbHandle();
    return !mine || !theirs || mine == theirs;
}

bool sameDatabase(const d_Ref_AnyC& a, const d_Ref_AnyC& b) {
    const DbHandleC* x = a.peekOid().peekDbHandle();
    const DbHandleC* y = b.peekOid().peekDbHandle();
    return !x || !y || x == y;
}

// The reported line is the one below, whichever caller failed; the source name tells the entity.
void checkSameDatabase(const d_ObjectC& owner, const d_Ref_AnyC& ref) {
    if (!sameDatabase(owner, ref)) ODM_RAISE_AT(entitySource(owner.getClassId()), 20015, "");
}

}  // namespace ODM
