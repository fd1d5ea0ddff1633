// The dynamic symbols a built library file exports and those it leaves to the
// loader to find, and the libraries it needs, read from its ELF file.
#pragma once

#include <elf.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace elf_detail {

struct File {
    std::vector<char> bytes;
    Elf64_Ehdr header{};

    explicit File(const std::string& name)
    {
        std::ifstream in(name, std::ios::binary | std::ios::ate);
        if (!in) return;
        bytes.resize(static_cast<std::size_t>(in.tellg()));
        in.seekg(0);
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!in) bytes.clear();
        if (bytes.size() >= sizeof header) std::memcpy(&header, bytes.data(), sizeof header);
    }
    bool Valid() const
    {
        return bytes.size() >= sizeof header && std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 &&
               header.e_ident[EI_CLASS] == ELFCLASS64;
    }
    Elf64_Shdr Section(std::size_t index) const
    {
        Elf64_Shdr s;
        std::memcpy(&s, bytes.data() + header.e_shoff + index * header.e_shentsize, sizeof s);
        return s;
    }
};

}  // namespace elf_detail

// The text of each entry of the file's dynamic section with the given tag
// (DT_NEEDED, DT_RUNPATH, ...), in their order.
inline std::vector<std::string> DynamicStrings(const std::string& file, Elf64_Sxword tag)
{
    const elf_detail::File elf(file);
    std::vector<std::string> texts;
    if (!elf.Valid()) return texts;
    for (std::size_t i = 0; i < elf.header.e_shnum; ++i) {
        const Elf64_Shdr dynamic = elf.Section(i);
        if (dynamic.sh_type != SHT_DYNAMIC) continue;
        const Elf64_Shdr strings = elf.Section(dynamic.sh_link);
        for (std::size_t offset = 0; offset + sizeof(Elf64_Dyn) <= dynamic.sh_size; offset += sizeof(Elf64_Dyn)) {
            Elf64_Dyn entry;
            std::memcpy(&entry, elf.bytes.data() + dynamic.sh_offset + offset, sizeof entry);
            if (entry.d_tag == DT_NULL) break;
            if (entry.d_tag == tag) texts.push_back(elf.bytes.data() + strings.sh_offset + entry.d_un.d_val);
        }
    }
    return texts;
}

// The names of the libraries that the library file needs (its DT_NEEDED entries), in their order.
inline std::vector<std::string> NeededLibraries(const std::string& file) { return DynamicStrings(file, DT_NEEDED); }

// The folders in which the loader looks for the libraries a file needs (its
// DT_RUNPATH and DT_RPATH lists, split at the colons).
inline std::vector<std::string> LibrarySearchPath(const std::string& file)
{
    std::vector<std::string> folders;
    for (Elf64_Sxword tag : {DT_RUNPATH, DT_RPATH}) {
        for (const std::string& list : DynamicStrings(file, tag)) {
            for (std::size_t start = 0;;) {
                const std::size_t colon = list.find(':', start);
                folders.push_back(list.substr(start, colon - start));
                if (colon == std::string::npos) break;
                start = colon + 1;
            }
        }
    }
    return folders;
}

// The names of the library file's global dynamic symbols: those it defines
// and exports (defined true), or those it uses and leaves to the loader to find
// in the process (defined false).
inline std::set<std::string> DynamicSymbols(const std::string& file, bool defined)
{
    const elf_detail::File elf(file);
    const std::vector<char>& bytes = elf.bytes;
    std::set<std::string> names;
    if (!elf.Valid()) return names;
    auto section = [&](std::size_t index) { return elf.Section(index); };
    for (std::size_t i = 0; i < elf.header.e_shnum; ++i) {
        const Elf64_Shdr symbols = section(i);
        if (symbols.sh_type != SHT_DYNSYM) continue;
        const Elf64_Shdr strings = section(symbols.sh_link);
        for (std::size_t offset = 0; offset + sizeof(Elf64_Sym) <= symbols.sh_size; offset += sizeof(Elf64_Sym)) {
            Elf64_Sym symbol;
            std::memcpy(&symbol, bytes.data() + symbols.sh_offset + offset, sizeof symbol);
            const unsigned bind = ELF64_ST_BIND(symbol.st_info);
            if ((symbol.st_shndx != SHN_UNDEF) != defined || bind == STB_LOCAL || symbol.st_name == 0) continue;
            if (ELF64_ST_VISIBILITY(symbol.st_other) != STV_DEFAULT) continue;
            names.insert(bytes.data() + strings.sh_offset + symbol.st_name);
        }
    }
    return names;
}

// The names of the symbols that the library file defines and exports.
inline std::set<std::string> ExportedSymbols(const std::string& file) { return DynamicSymbols(file, true); }

// The names of the symbols that the library file uses and the loader finds elsewhere.
inline std::set<std::string> ImportedSymbols(const std::string& file) { return DynamicSymbols(file, false); }
