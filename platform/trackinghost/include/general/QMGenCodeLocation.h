// Where an error was found: the source path, the function's signature text and the line.
#pragma once

#include <string>

class QMGenCodeLocation {
public:
    QMGenCodeLocation() = default;
    QMGenCodeLocation(std::string sourcePath, std::string function, int line)
        : m_source(std::move(sourcePath)), m_function(std::move(function)), m_line(line)
    {
    }
    const std::string& GetSourcePath() const { return m_source; }
    const std::string& GetFunction() const { return m_function; }
    int GetLine() const { return m_line; }

private:
    std::string m_source;
    std::string m_function;
    int m_line = 0;
};
