// The host's message box. A box is asked by warning id and text id (the
// warning id lets the user switch the warning off; suppressedAnswer is what a
// switched-off warning answers), with an optional argument for the text's
// "%s", or by text id alone, or by a text. type holds the MB_ buttons and icon.
//
// Headless: the answer comes from the hooks' message box answers, keyed on the
// warning id, or on the text id of a box without one; a question without an
// answer gets IDNO (IDCANCEL for OK and Cancel); a box with only OK answers IDOK.
// Every box is recorded:
//   message-box WARNING TEXT-ID flags F[,F] -> ANSWER ["ARGUMENT"] text "TEXT"
// (WARNING "-" without one; ANSWER ok, cancel, yes or no; TEXT what the box
// shows: the host's text of TEXT-ID with the argument in place of its "%s").
#pragma once

#include <string>

#include "afxwin.h"

inline constexpr UINT MB_OK = 0x00000000;
inline constexpr UINT MB_OKCANCEL = 0x00000001;
inline constexpr UINT MB_YESNOCANCEL = 0x00000003;
inline constexpr UINT MB_YESNO = 0x00000004;
inline constexpr UINT MB_ICONERROR = 0x00000010;
inline constexpr UINT MB_ICONQUESTION = 0x00000020;
inline constexpr UINT MB_ICONWARNING = 0x00000030;
inline constexpr UINT MB_ICONINFORMATION = 0x00000040;

int ZcfMessageBox(LONG warningId, UINT textId, UINT type, UINT suppressedAnswer);
int ZcfMessageBox(LONG warningId, UINT textId, const std::string& argument, UINT type, UINT suppressedAnswer);
int ZcfMessageBox(UINT textId, const std::string& argument, UINT type);
