// QorLib301 path helpers: splitting a path into its parts and unifying its separators.
//
// A path is split at its separator (the backslash or the slash, as the caller says; the other slash is
// an ordinary character): the directory is everything up to and including the last separator, the name
// what follows without its extension, and the extension the name's last dot and what follows it
// (".zqt"). A name without a dot has no extension; a name that starts with its only dot (".profile") is
// all extension. With the backslash as separator, a leading drive letter and colon ("C:") is the drive
// and is not part of the directory; with the slash there is no drive.
//
//   path                 sep   drive  directory    name    extension
//   C:\reports\Sales.zqt  \    C:     \reports\    Sales   .zqt
//   a/b\c.txt             /           a/           b\c     .txt
//   Sales                 \                        Sales
//   \\srv\share\x.tar.gz  \           \\srv\share\ x.tar   .gz
#pragma once

#include <cstddef>

#include "qorlib/SWCharString.h"
#include "win/types.h"

namespace QorLib301 {

// Splits a NUL-terminated path into the buffers given. A buffer is not wanted when its pointer is null;
// a wanted buffer receives its part with a terminating NUL, its size counting characters with the NUL.
// When a wanted part does not fit its buffer (or a wanted buffer has size 0, or the path is null), the
// result is false and every wanted buffer of a size above 0 holds the empty text; nothing is written
// beyond a buffer's size. Otherwise the result is true.
bool SplitPath(const OLECHAR* path, OLECHAR* drive, std::size_t driveSize, OLECHAR* directory,
               std::size_t directorySize, OLECHAR* name, std::size_t nameSize, OLECHAR* extension,
               std::size_t extensionSize, OLECHAR separator = u'\\');

// Splits a path into its folder (the drive and the directory: "C:\reports\"), its name ("Sales") and
// its extension (".zqt"), each replaced; parts that the path lacks are empty.
void SplitPathEx(const SWCharString& path, SWCharString& folder, SWCharString& name, SWCharString& extension,
                 OLECHAR separator = u'\\');

// Turns every slash and backslash of the text into the separator, in place; gives the text.
SWCharString& UnifyAllSlashes(SWCharString& text, OLECHAR separator = u'\\');

}  // namespace QorLib301
