// A repository described in a text file: the users (with their web settings,
// locale and time zone), rights, kinds, objects with their properties and
// files, and the platform's fixed objects, put into a Platform in one go.
// The format is described in samples/repository/FORMAT.md.
//
// The whole file is read and checked before anything is stored: a file with a
// bad line stores nothing, and the result names the line and what is wrong
// with it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "reportserver/platform.h"

namespace reportserver {

struct RepositoryFileResult {
    bool ok = false;
    // When not ok: "FILE:LINE: message" (LINE 0 when the file cannot be read).
    std::string error;
    std::size_t line = 0;
    // When ok: the number of objects stored (the fixed objects included), the
    // highest object id among them (0 for none) and the users stored.
    std::size_t objects = 0;
    LONG highestObjectId = 0;
    std::vector<UserData> users;
    // The folder the file names for the reports a host adds ("reports" line), or 0.
    LONG reportsFolder = 0;
};

// Reads the file (UTF-8) and stores what it describes; files that it names are
// found relative to its own directory.
RepositoryFileResult LoadRepository(Platform& platform, const std::string& file);

// The same for a text already read; name stands for the file in messages and
// directory is where the files it names are found.
RepositoryFileResult LoadRepositoryText(Platform& platform, std::string_view text, const std::string& name,
                                        const std::string& directory);

}  // namespace reportserver
