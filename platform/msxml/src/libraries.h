// libxml2 and libxslt, set up once a process, and the messages of their generic error channels.
#pragma once

#include <string>

namespace msxml::detail {

// Process-wide setup of libxml2 and libxslt (loaders, security, error sinks); idempotent.
void InitLibraries();

// The messages of the libraries' generic error channels, collected per thread since the last ClearMessages.
void CollectMessage(void* context, const char* format, ...);
void ClearMessages();
const std::string& Messages();

// The text without the line breaks and blanks at its end.
std::string TrimEnd(std::string text);

}  // namespace msxml::detail
