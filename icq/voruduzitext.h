// Text conversions of the ICQ client: rich text received from other clients
// to plain text, UTF-8 (server-stored list names, SMS documents, messages
// that announce it) and the other character sets of message texts to and from
// the component's 8-bit ANSI texts, one element of a small XML text, the time
// stamps of SMS requests, name=value lines, and a few file and message-box
// helpers. No function here keeps state or raises an error to its caller.
// The rest of the same unit is in voruduzi.h and voruduzitables.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "platform/core/sysutils.h"

namespace icq {

// ---- the ANSI code page in which AnsiString bytes are read and written by the
// conversions below. Windows-1252 unless set; 1251 (Cyrillic) is the other one
// known. Meant to be chosen once at start, like the system setting it stands for.
uint32_t AnsiCodePage();
// False (and nothing changes) for a code page that is not known.
bool SetAnsiCodePage(uint32_t CodePage);

// Every occurrence of What in Text replaced by With, left to right; replaced
// text is not searched again, so a With that contains What cannot loop.
AnsiString StrReplaceAll(const AnsiString& Text, const AnsiString& What, const AnsiString& With);

// Rich text to plain text. A text that does not begin with "{\rtf1" is
// returned unchanged. Paragraph marks become CR LF; control words and the
// groups whose text is not shown (font, colour and style tables, document
// information, "\*" groups) are dropped.
AnsiString Rtf2Txt(const AnsiString& Text);

// UTF-8 bytes to the ANSI code page. Ill-formed sequences and characters the
// code page cannot hold become '?'.
AnsiString UTF8ToStr(const AnsiString& Text);
// Decodes only the well-formed-looking UTF-8 sequences inside Text (a lead
// byte followed by the continuation bytes it announces) and keeps every other
// byte as it stands, so 8-bit ANSI text mixed with UTF-8 survives. A sequence
// cut off by the end of the text is dropped.
AnsiString UTF8ToStrSmart(const AnsiString& Text);
// The ANSI text as UTF-8; nothing is lost, every byte has a character.
AnsiString StrToUTF8(const AnsiString& Text);
// The length of the longest head of Text of at most Max bytes that does not
// end inside a UTF-8 sequence (which would leave half a character). Bytes that
// are no part of such a sequence count as characters of their own, so an ANSI
// text is cut at Max or at most three bytes before it.
size_t UTF8HeadLen(const AnsiString& Text, size_t Max);

// Character sets a message text announces (the BE16 before a channel-1 text).
inline constexpr uint16_t kCharsetAscii = 0;
inline constexpr uint16_t kCharsetUCS2 = 2;   // UTF-16, big-endian
inline constexpr uint16_t kCharsetLatin = 3;  // the 8-bit Latin set (ISO-8859-1, as Windows-1252)

// UTF-16 big-endian bytes to the ANSI code page: surrogate pairs are joined,
// a lone surrogate, an odd last byte and characters the code page lacks
// become '?', a leading byte-order mark is dropped; one that reads FF FE
// says the bytes are little-endian, and they are read so.
AnsiString UCS2BEToStr(const AnsiString& Bytes);
// A message text in the character set its sender announced, to the ANSI code
// page: UCS-2 and the Latin set are converted, any other set is taken as the
// ANSI text it always was. NUL characters are left out.
AnsiString MessageTextToStr(uint16_t Charset, const AnsiString& Bytes);

// The capability text at the end of a message block that announces its text
// as UTF-8 (channel 2 through the server and direct messages alike).
inline constexpr const char* kUtf8Capability = "{0946134E-4C7F-11D1-8222-444553540000}";
// True for that text, in either letter case.
bool IsUTF8Capability(const AnsiString& Text);

// The text between the first "<Tag>" and the first "</Tag>" of XML (exact
// case, no entity decoding); empty when either is missing or the closing tag
// comes first.
AnsiString GetXMLEntry(const AnsiString& Tag, const AnsiString& XML);

// Current UTC time (from the platform clock) as "HH:mm:ss".
AnsiString STime();
// Current UTC date and time as SMS requests carry it, e.g.
// "05 Dec 2026 20:14:12 GMT" (English month names).
AnsiString GetSMSTime();

// The two halves of a "name=value" line around its first '='; both empty when
// the line has none.
AnsiString ExtractName(const AnsiString& Line);
AnsiString ExtractValue(const AnsiString& Line);

// True when the name denotes an existing file that is not a folder.
bool FileExists(const AnsiString& FileName);
// Size of the file in bytes (low 32 bits); -1 when it cannot be opened or is a
// folder. A file that does not exist is created empty (and gives 0).
int32_t FileSize(const AnsiString& FileName);
// Appends Text and a line end (CR LF) to the file, creating it when missing.
// Failures are swallowed: logging must never disturb the caller.
void LogText(const AnsiString& FileName, const AnsiString& Text);

// A message box without owner, caption "Message", one OK button. This layer has
// no windows of its own, so the box is shown by the hook that the windowing
// layer installs; without one the text goes to standard error.
void ShowMessage(const AnsiString& Text);
void ShowMessage(int32_t Number);

using TMessageBoxHook = std::function<void(const AnsiString& Caption, const AnsiString& Text)>;
// nullptr restores the default.
void SetMessageBoxHook(TMessageBoxHook Hook);

}  // namespace icq
