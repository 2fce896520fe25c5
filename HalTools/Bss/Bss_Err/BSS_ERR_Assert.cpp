#include "Bss_Err/BSS_ERR_Assert.h"

#include "Bss_Dbg/BSS_DBG_LogFramework.h"
#include "Bss_Err/BSS_ERR_PanicHandlerRegistry.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace BSS::ERR {

namespace {

// Formats a text whose integer directives take p1 and then p2. Only the integer
// conversions d i u x X o c with flags, width, precision and length (hh h l ll j z t)
// consume a value; "%%" is a percent sign; every other directive, and a third integer
// directive, is copied as written.
std::string FormatWithValues(const char* text, uint64_t p1, uint64_t p2) {
    std::string out;
    if (!text) return out;
    const uint64_t values[2] = {p1, p2};
    int next = 0;
    const char* s = text;
    while (*s) {
        if (*s != '%') {
            out += *s++;
            continue;
        }
        if (s[1] == '%') {
            out += '%';
            s += 2;
            continue;
        }
        const char* p = s + 1;
        std::string directive = "%";
        while (*p && std::strchr("-+ #0", *p)) directive += *p++;
        int width = 0;
        while (std::isdigit(static_cast<unsigned char>(*p)) && width < 1000) {
            width = width * 10 + (*p - '0');
            directive += *p++;
        }
        if (*p == '.') {
            directive += *p++;
            int prec = 0;
            while (std::isdigit(static_cast<unsigned char>(*p)) && prec < 1000) {
                prec = prec * 10 + (*p - '0');
                directive += *p++;
            }
        }
        int len = 0;  // 0 int, 1 short, 2 char, 3 64-bit
        if (p[0] == 'h' && p[1] == 'h') { len = 2; p += 2; }
        else if (*p == 'h') { len = 1; ++p; }
        else if (p[0] == 'l' && p[1] == 'l') { len = 3; p += 2; }
        else if (*p == 'l' || *p == 'j' || *p == 'z' || *p == 't') { len = 3; ++p; }
        char conv = *p;
        bool isInt = conv && std::strchr("diuxXoc", conv);
        if (!isInt || next >= 2) {
            // Copied as written.
            out.append(s, static_cast<size_t>(p - s) + (conv ? 1 : 0));
            s = p + (conv ? 1 : 0);
            continue;
        }
        uint64_t v = values[next++];
        char buf[1100];
        if (conv == 'c') {
            directive += 'c';
            std::snprintf(buf, sizeof buf, directive.c_str(), static_cast<int>(static_cast<unsigned char>(v)));
        } else if (conv == 'd' || conv == 'i') {
            directive += "lld";
            long long sv = len == 3 ? static_cast<long long>(static_cast<int64_t>(v))
                         : len == 1 ? static_cast<long long>(static_cast<int16_t>(v))
                         : len == 2 ? static_cast<long long>(static_cast<int8_t>(v))
                                    : static_cast<long long>(static_cast<int32_t>(v));
            std::snprintf(buf, sizeof buf, directive.c_str(), sv);
        } else {
            directive += "ll";
            directive += conv;
            unsigned long long uv = len == 3 ? static_cast<unsigned long long>(v)
                                  : len == 1 ? static_cast<unsigned long long>(static_cast<uint16_t>(v))
                                  : len == 2 ? static_cast<unsigned long long>(static_cast<uint8_t>(v))
                                             : static_cast<unsigned long long>(static_cast<uint32_t>(v));
            std::snprintf(buf, sizeof buf, directive.c_str(), uv);
        }
        out += buf;
        s = p + 1;
    }
    return out;
}

BSS::DBG::DbgLogFileC* ErrorLogger() {
    BSS::DBG::DbgLogMgrC* mgr = BSS::DBG::LogFramework::Instance();
    return mgr ? mgr->GetSystemErrorLogger() : nullptr;
}

}  // namespace

bool Assert(const char* expr, uint64_t p1, uint64_t p2, const char* file, int line) {
    if (BSS::DBG::DbgLogFileC* log = ErrorLogger()) {
        std::string text = FormatWithValues(expr, p1, p2);
        log->Log(6, "<<ASSERT at %s(%d): %s>>\n", file ? file : "", line, text.c_str());
    }
    PanicHandlerRegistryC* registry = PanicHandlerRegistryC::InstanceIfAlive();
    return registry ? registry->OnAssert(expr, p1, p2, file, line) : true;
}

void Panic(const char* msg, uint32_t type, uint64_t p1, uint64_t p2, const char* file, int line) {
    if (BSS::DBG::DbgLogFileC* log = ErrorLogger()) {
        // The message's directives take p1 and p2; the type field always shows the type.
        std::string text = FormatWithValues(msg, p1, p2);
        log->Log(7, "<<PANIC at %s(%d): %s - type 0x%x>>\n", file ? file : "", line, text.c_str(),
                 static_cast<unsigned>(type));
    }
    if (PanicHandlerRegistryC* registry = PanicHandlerRegistryC::InstanceIfAlive())
        registry->OnPanic(msg, type, p1, p2, file, line);
    // No destructors, no exit handlers: exit status -1 (255).
    ::_exit(-1);
}

}  // namespace BSS::ERR
