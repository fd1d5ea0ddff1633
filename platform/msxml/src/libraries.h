// libxml2 and libxslt, set up once a process, and the messages of their generic error channels.
#pragma once

#include <string>

namespace msxml::detail {

// Process-wide setup of libxml2 and libxslt (their own start, loaders, security, extension functions); idempotent.
// It runs as this library is loaded.
void InitLibraries();

// The messages of the libraries' generic error channels, collected per thread since the last
// StartCollectingMessages, which leads the calling thread's channels here.
void CollectMessage(void* context, const char* format, ...);
void StartCollectingMessages();
const std::string& Messages();

// The text without the line breaks and blanks at its end.
std::string TrimEnd(std::string text);

}  // namespace msxml::detail
