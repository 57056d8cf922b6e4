// winsim: the C runtime functions of the subset (multibyte text, files, atexit).
// One family of the Win32 subset that winsim/win32_api.h gathers, written
// from the platform's public documentation.
#ifndef WINSIM_API_CRT_H
#define WINSIM_API_CRT_H

#include "winsim/api/types.h"

// ---------------------------------------------------------------- C runtime
// Multibyte text functions following the machine's ANSI code page (1252 has no
// lead bytes; 932 has lead bytes 0x81-0x9F and 0xE0-0xFC).
unsigned char* _mbsstr(const unsigned char* str, const unsigned char* strSearch);
unsigned char* _mbschr(const unsigned char* str, unsigned int c);
unsigned char* _mbsrchr(const unsigned char* str, unsigned int c);
int _mbsicmp(const unsigned char* string1, const unsigned char* string2);
int _mbsnbicmp(const unsigned char* string1, const unsigned char* string2, size_t count);
// ASCII-only case-insensitive comparisons, as the C runtime's "C" locale.
int _stricmp(const char* string1, const char* string2);
int _strnicmp(const char* string1, const char* string2, size_t count);

namespace winsim {
// The C runtime's file functions over the image: paths are Windows paths.
// _access looks at the read-only attribute only (a held file is there, and
// writable unless read-only).
int Access(const char* path, int mode);
// fopen opens with read and write sharing: a locked file gives EACCES in
// every mode, a shared one opens in every mode, a loaded module for reading
// only; a read-only file refuses writing (EACCES).
FILE* Fopen(const char* path, const char* mode);
// The C runtime's atexit: handlers run when the program's entry function has
// returned, in reverse order of registration, before the image is saved.
int Atexit(void (*func)(void));
// wcstombs over the platform's 16-bit WCHAR and the machine's ANSI code page:
// at most count bytes, NUL-terminated only when it fits; the bytes written
// without the NUL, or (size_t)-1 for a character the code page lacks. A null
// destination gives the length the conversion needs.
size_t Wcstombs(char* dest, const WCHAR* src, size_t count);
}  // namespace winsim


#endif  // WINSIM_API_CRT_H
