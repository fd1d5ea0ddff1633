// Reading a data-source file (DataSourceList::LoadFile).
#pragma once

#include <string>
#include <vector>

#include "olapclient/connection.h"

namespace olapclient {

// The data sources of the file at the native path, in file order; false with a
// description of the first problem ("line 3, column 7: ...") otherwise.
bool ReadDataSourceFile(const std::string& path, std::vector<DataSource>& sources, std::u16string& error);

}  // namespace olapclient
