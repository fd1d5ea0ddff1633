// Build tool: turns a resource listing into a C++ source that embeds the
// resources and exports "ResourceTable" (see cmake/EmbedResources.cmake).
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Failure {
    std::string message;
};

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Failure{"cannot read " + path};
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// UTF-8 to UTF-16; a malformed sequence is a build error, not a silent change.
std::u16string Utf16(const std::string& text, const std::string& where)
{
    std::u16string out;
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        std::uint32_t cp = 0;
        int extra = 0;
        if (c < 0x80) cp = c;
        else if ((c & 0xE0) == 0xC0) cp = c & 0x1F, extra = 1;
        else if ((c & 0xF0) == 0xE0) cp = c & 0x0F, extra = 2;
        else if ((c & 0xF8) == 0xF0) cp = c & 0x07, extra = 3;
        else throw Failure{where + ": not UTF-8"};
        if (i + static_cast<std::size_t>(extra) >= text.size()) throw Failure{where + ": truncated UTF-8"};
        for (int k = 1; k <= extra; ++k) {
            const unsigned char d = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
            if ((d & 0xC0) != 0x80) throw Failure{where + ": not UTF-8"};
            cp = (cp << 6) | (d & 0x3F);
        }
        i += static_cast<std::size_t>(extra) + 1;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

std::string Unescape(const std::string& text, const std::string& where)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (++i == text.size()) throw Failure{where + ": a backslash ends the line"};
        switch (text[i]) {
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case '\\': out += '\\'; break;
        default: throw Failure{where + ": unknown escape \\" + std::string(1, text[i])};
        }
    }
    return out;
}

std::string Trim(const std::string& s)
{
    const auto b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return "";
    const auto e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

bool IsNumber(const std::string& s)
{
    return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

std::string WideLiteral(const std::string& ascii)
{
    return "u\"" + ascii + "\"";
}

class Generator {
public:
    void AddBytes(const std::string& type, const std::string& name, const std::string& bytes)
    {
        std::ostringstream a;
        a << "const BYTE res" << m_count << "[] = {";
        for (unsigned char c : bytes) a << static_cast<unsigned>(c) << ',';
        a << "0};\n";
        m_arrays += a.str();
        AddEntry(type, name, "res" + std::to_string(m_count), bytes.size());
    }

    void AddText(const std::string& name, const std::u16string& text)
    {
        std::ostringstream a;
        a << "const char16_t res" << m_count << "[] = {";
        for (char16_t c : text) a << static_cast<unsigned>(c) << ',';
        a << "0};\n";
        m_arrays += a.str();
        AddEntry("6", name, "reinterpret_cast<const BYTE*>(res" + std::to_string(m_count) + ")", text.size() * 2);
    }

    std::string Source(const std::string& listing) const
    {
        return "// Generated from " + listing + ": do not edit.\n#include \"win/resource.h\"\n\nnamespace {\n" + m_arrays +
               "\nconst ResourceEntry kEntries[] = {\n" + m_entries +
               "    {nullptr, 0, nullptr, 0, nullptr, 0},\n};\n}  // namespace\n\n"
               "extern \"C\" __attribute__((visibility(\"default\"))) const ResourceEntry* ResourceTable(DWORD* count)\n{\n"
               "    if (count) *count = " +
               std::to_string(m_count) + ";\n    return kEntries;\n}\n";
    }

private:
    void AddEntry(const std::string& type, const std::string& name, const std::string& data, std::size_t size)
    {
        std::ostringstream e;
        e << "    {" << (IsNumber(type) ? "nullptr, " + type : WideLiteral(type) + ", 0") << ", "
          << (IsNumber(name) ? "nullptr, " + name : WideLiteral(name) + ", 0") << ", " << data << ", " << size << "},\n";
        m_entries += e.str();
        ++m_count;
    }

    std::string m_arrays;
    std::string m_entries;
    std::size_t m_count = 0;
};

std::string StandardType(const std::string& type)
{
    static const char* const names[][2] = {{"BITMAP", "2"},  {"ICON", "3"},        {"STRING", "6"},
                                           {"RCDATA", "10"}, {"GROUP_ICON", "14"}, {"HTML", "23"}};
    for (const auto& n : names)
        if (type == n[0]) return n[1];
    return type;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: embed_resources LISTING OUTPUT\n";
        return 2;
    }
    const std::string listing = argv[1];
    const std::string base = listing.substr(0, listing.find_last_of('/') + 1);
    try {
        Generator gen;
        std::istringstream lines(ReadFile(listing));
        std::string line;
        int number = 0;
        while (std::getline(lines, line)) {
            ++number;
            const std::string where = listing + ":" + std::to_string(number);
            line = Trim(line.substr(0, line.find('#')));
            if (line.empty()) continue;
            std::istringstream fields(line);
            std::string id, type, file;
            fields >> id >> type;
            std::getline(fields, file);
            file = Trim(file);
            if (id.empty() || type.empty() || file.empty()) throw Failure{where + ": malformed resource line"};
            const std::string path = base + file;
            if (type == "STRINGTABLE") {
                std::istringstream table(ReadFile(path));
                std::string entry;
                int n = 0;
                while (std::getline(table, entry)) {
                    ++n;
                    const std::string at = path + ":" + std::to_string(n);
                    if (!entry.empty() && entry.back() == '\r') entry.pop_back();
                    if (Trim(entry).empty() || Trim(entry)[0] == '#') continue;
                    const auto space = entry.find_first_of(" \t");
                    const std::string stringId = entry.substr(0, space);
                    if (space == std::string::npos || !IsNumber(stringId)) throw Failure{at + ": malformed string line"};
                    gen.AddText(stringId, Utf16(Unescape(entry.substr(space + 1), at), at));
                }
            } else if (type == "STRING") {
                std::string text = ReadFile(path);
                while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
                gen.AddText(id, Utf16(text, path));
            } else {
                gen.AddBytes(StandardType(type), id, ReadFile(path));
            }
        }
        std::ofstream out(argv[2], std::ios::binary);
        out << gen.Source(listing);
        if (!out) throw Failure{std::string("cannot write ") + argv[2]};
    } catch (const Failure& f) {
        std::cerr << "embed_resources: " << f.message << "\n";
        return 1;
    }
    return 0;
}
