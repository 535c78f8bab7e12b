#ifndef TARVCMD_FORWARDER_COMMAND_LINE_H_
#define TARVCMD_FORWARDER_COMMAND_LINE_H_

// tarvcmd.exe's own command line: where it comes from and in which
// encoding the splitter gets it. One build option, TARV_COMMAND_UTF8,
// picks the encoding, and with it the exe:
//  - tarvcmd.exe: the system's ANSI code page. The wide command line
//    converted without best fit, so that a character the code page lacks
//    becomes its default character ('?') and never a look-alike (a
//    full-width quote a real one, a yen sign a backslash, a soft hyphen a
//    hyphen); one beyond the BMP one '?' too, not one for each half. Where that cannot be had, GetCommandLineA() as it is. Split
//    with the code page's lead bytes.
//  - tarvcmd-utf8.exe: UTF-8, from the wide command line, split with no
//    lead bytes, and cut after a whole character (utf8_command_line.h).
//    Without a wide line it forwards nothing, rather than ANSI bytes that
//    a UTF-8 receiver would read as another name.

// The longest command line Windows allows, in UTF-16 units, its
// terminating zero included.
constexpr unsigned long MaxCommandLineUnits = 32767;

// The command line in the build's encoding, zero-terminated; never null.
// Made once, on the first call.
const char* CommandLineText();

// The command line in UTF-8, from the wide line, in either build: what a
// forward's context splits its arguments from, by the same rules as the
// text. Null without a wide line. Made once, on the first call.
const char* ContextLineText();

// tarvcmd.exe's conversion: the zero-terminated `wide` in the ANSI code
// page without best fit, in at most `capacity` bytes of `out`. Returns the
// bytes written, the zero included, or 0 when the system refuses.
int WideToAnsi(const wchar_t* wide, char* out, int capacity);

// Whether `byte` starts a double-byte character of the ANSI code page.
bool IsAnsiLeadByte(unsigned char byte);

#endif  // TARVCMD_FORWARDER_COMMAND_LINE_H_
