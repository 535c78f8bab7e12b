#ifndef TARVCMD_RECEIVER_CONSOLE_TEXT_WIN32_H_
#define TARVCMD_RECEIVER_CONSOLE_TEXT_WIN32_H_

// tarvlisten.exe's words are in the ANSI code page, as commands and the
// system's messages come. A console shows them right only when they are
// given as UTF-16, whatever its own (OEM) code page.

#include <string>

// `text`, read in the code page `codePage` (CP_ACP: the system's ANSI
// one), as UTF-16.
std::wstring AnsiToUtf16(const std::string& text, unsigned codePage);

#endif  // TARVCMD_RECEIVER_CONSOLE_TEXT_WIN32_H_
