// Bounded formatted print on UTF-16 text.
//
// FormatWide/VFormatWide write at most n code units into dst, the terminating NUL included,
// and return the number of code units written without the NUL. When the output (with its
// NUL) does not fit into n units, the result is -1 (the Windows convention of the bounded
// wide print); dst then holds the first n - 1 units and a NUL, so it is always terminated
// when n > 0. A null format gives -1. Numbers are formatted as in the "C" locale, whatever
// the process locale.
//
// Directives: %[flags][width][.precision][length]conversion with
//   flags      '-' '+' ' ' '#' '0'
//   width      digits or '*' (an int argument; a negative one left-justifies)
//   precision  '.' digits or '.*' (a negative int argument counts as none)
//   length     hh h l ll L q j z t, and I32 I64 I (pointer size)
//   conversion d i u o x X   integers (l is the C long of this platform, 64 bits; pass
//                            int32_t values with no length letter)
//              f F e E g G   doubles (L: long double)
//              c             a UTF-16 unit (promoted int); %hc / %C a narrow char
//              s             a UTF-16 string (const char16_t*), also %ls and %ws;
//                            %hs and %S take a narrow string (const char*), each byte
//                            widened by zero extension; a null pointer prints "(null)"
//              p             a pointer, as "0x" and lower-case hex digits ("(nil)" for null)
//              %             a percent sign
// A directive with an unknown conversion letter, and %n, are copied as written and take no
// argument.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

namespace BSS::UTI {

int32_t FormatWide(char16_t* dst, size_t n, const char16_t* fmt, ...);
int32_t VFormatWide(char16_t* dst, size_t n, const char16_t* fmt, va_list ap);

}  // namespace BSS::UTI
