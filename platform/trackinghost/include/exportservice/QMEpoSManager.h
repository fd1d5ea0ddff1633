// The host's export service: a table written value by value into one file, as
// delimited text or as a spreadsheet.
//
// - The file is SETTINGS-PATH\BASE.EXT: the directory set with SetPath, the base
//   name, and the extension set for the format ("txt" and "xls" unless set).
// - Delimited text (format 1): one line per EndLine, ended "\r\n"; values
//   joined by the delimiter (a tab when the delimiter is 0). A value that holds
//   the delimiter, a quote, a carriage return or a line feed is put in double
//   quotes, its quotes doubled. Texts are written as given (Windows-1252).
// - Spreadsheet (format 3, or any format but 1): a SpreadsheetML 2003 XML
//   workbook in UTF-8 with one worksheet named after the table's title; texts
//   are String cells, numbers Number cells (a number that is not finite is
//   written as a String cell).
// - Numbers are written in their shortest form that reads back as the same
//   double, in the "C" locale ("0.1", "1234.5", "1e+100"); see NumberText.
// - With rows and columns swapped, the table is transposed when it is closed
//   (short lines padded with empty values); until then its values are kept in
//   files of their own beside its file (eight bytes a value, and each text
//   once for as long as the lines after repeat it in its place), read back a
//   band of columns at a time, so that the memory a table takes does not grow
//   with its values.
// - A table is written as its values come, into a new hidden file beside its
//   file ".NAME.EXT.xxxxxxxx"; closing it puts that file in the place of its
//   file, whole (written to the disk first). A table that fails, or that is
//   dropped unclosed (EndSession, the manager's end), leaves no file of its
//   own, and the file of an earlier export as it was.
//
// Failures: StartSession, Open and Close can be made to fail through the hooks
// (faults StartSession, Open, Close; no error text then). A table that cannot
// be opened (no session, missing directory, no file name, no file beside its
// file) or written gives an error text, kept until the next StartSession
// (GetLastError). Closing a table puts its file in place and records
// "export-file PATH" (the Windows path).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "exportservice/EpoS.h"
#include "win/types.h"

class QMEpoSSettings {
public:
    void SetPath(const std::string& directory) { m_path = directory; }
    const std::string& GetPath() const { return m_path; }
    void SetDelimiter(char delimiter) { m_delimiter = delimiter; }
    char GetDelimiter() const { return m_delimiter; }
    void SetExportFormat(EpoS::EExportFormat format) { m_format = format; }
    EpoS::EExportFormat GetExportFormat() const { return m_format; }
    void SetSwapRowsColumns(bool swap) { m_swap = swap; }
    bool GetSwapRowsColumns() const { return m_swap; }
    // The extension (without its dot) of the files of a format.
    void SetExtension(EpoS::EExportFormat format, const std::string& extension) { m_extensions[format] = extension; }
    std::string GetExtension(EpoS::EExportFormat format) const;
    void SetBaseFilename(const std::string& name) { m_baseName = name; }
    const std::string& GetBaseFilename() const { return m_baseName; }
    // The file a table is written to, as a Windows path.
    std::string GetFilePath() const;

private:
    std::string m_path;
    char m_delimiter = '\t';
    EpoS::EExportFormat m_format = EpoS::FormatText;
    bool m_swap = false;
    std::map<EpoS::EExportFormat, std::string> m_extensions;
    std::string m_baseName;
};

class QMEpoSManager {
public:
    QMEpoSManager();
    ~QMEpoSManager();
    QMEpoSManager(const QMEpoSManager&) = delete;
    QMEpoSManager& operator=(const QMEpoSManager&) = delete;

    QMEpoSSettings& GetExportSettings() { return m_settings; }

    bool StartSession();
    // A new table with a title (the worksheet's name); its handle, -1 on failure.
    LONG Open(const std::string& title);
    bool WriteValue(LONG table, const std::string& text);
    bool WriteValue(LONG table, double value);
    bool EndLine(LONG table);
    // Writes the table's file and closes the table. show asks the host to show
    // the file afterwards; there is nothing to show it with here.
    bool Close(LONG table, bool show);
    // The error text of the last failure since StartSession; "" when none.
    const std::string& GetLastError() const { return m_lastError; }
    // Ends the session; tables still open are dropped unwritten. False when no session runs.
    bool EndSession();
    bool IsSessionStarted() const { return m_session; }

    // The text a number is written with.
    static std::string NumberText(double value);

private:
    struct Table;
    Table* Find(LONG table);

    QMEpoSSettings m_settings;
    bool m_session = false;
    std::string m_lastError;
    LONG m_nextTable = 0;
    std::map<LONG, std::unique_ptr<Table>> m_tables;
};
