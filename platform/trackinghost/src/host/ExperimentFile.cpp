/*
 * Reads an experiment written as a line-based text file and builds a QMVExperiment from it.
 * ReadExperimentFile checks the file's size, reads its bytes, and takes the file's absolute folder
 * as the base for relative directories. It then hands the text to ReadExperimentText, which runs
 * one Reader over it. The Reader checks each line's quoted texts whole, then picks a statement by
 * its first word; each statement takes its arguments token by token and End refuses anything left
 * over. Some state crosses lines: the open track collects samples until the next track, an output
 * or the end finishes it, results and parameters attach to the latest data or parameter profile,
 * and current-profile choices are applied at the end. Each statement's growth is checked against
 * ExperimentSizes, and every refusal throws ExperimentFileError naming the file and, where one
 * applies, the line.
 */
#include "trackinghost/ExperimentFile.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string_view>
#include <vector>

#include "ExperimentSizes.h"
#include "experiment/QMStv.h"
#include "experiment/QMVAnas.h"
#include "experiment/QMVDsls.h"
#include "experiment/QMVExperiment.h"
#include "experiment/QMVInps.h"
#include "experiment/QMVObjects.h"
#include "experiment/QMVPars.h"
#include "win/codepage.h"
#include "win/paths.h"

namespace trackinghost {
namespace {

// The host keeps times as whole microseconds in 64 bits: a time in seconds must stay well inside that.
constexpr double kLargestSeconds = 9e12;
// The host's time resolution, a microsecond.
constexpr double kSmallestInterval = 1e-6;

// Comes from ScanToken: the text of a quoted token has its quotes removed and its escapes
// resolved, and quoted tells `"yes"` apart from the word yes.
struct Token {
    std::string text;  // UTF-8 as read
    bool quoted = false;
};

// Meant for a single Read: Read moves the experiment out. GridCount describes the sizes counted by
// that Read.
class Reader {
public:
    Reader(std::string name, std::string baseFolder)
        : m_name(std::move(name)), m_baseFolder(std::move(baseFolder)), m_experiment(std::make_unique<QMVExperiment>())
    {
    }

    std::unique_ptr<QMVExperiment> Read(const std::string& text)
    {
        // The size is checked before any line is read, so a text that is too long is refused
        // without being parsed.
        if (std::string refused = ExperimentSizes::CheckFileSize(static_cast<int64_t>(text.size())); !refused.empty())
            Fail(refused);
        // A file saved by a Windows editor may start with the UTF-8 byte-order mark.
        constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
        // Only the mark at the very start is skipped; the same bytes anywhere else stay part of
        // the line.
        const std::string_view body =
            std::string_view(text).substr(text.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0);
        // A line ends at LF, CRLF or a CR alone (as older Mac editors save a file).
        std::size_t start = 0;
        while (start < body.size()) {
            const std::size_t end = body.find_first_of("\r\n", start);
            // "a\r\nb\rc\n" gives the lines "a", "b" and "c". A final line end gives no extra
            // empty line, because the loop stops once start reaches the end.
            const std::string_view line = body.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
            if (end == std::string_view::npos)
                start = body.size();
            else
                start = end + (body[end] == '\r' && end + 1 < body.size() && body[end + 1] == '\n' ? 2 : 1);
            // Lines are numbered from 1, blank and comment-only ones included, so every message
            // names the line as it stands in the file.
            ++m_line;
            // A line's texts are checked whole first, so that a text not closed or a bad escape is what refuses
            // the line, wherever it stands; its tokens are then taken one at a time as the statement reads them
            // (a line of millions of tokens is never kept whole).
            Scan(line);
            // m_text is a view into the caller's text and is valid only while Read runs.
            m_text = line;
            m_at = 0;
            // Blank lines and lines holding only a comment run no statement.
            if (More()) Statement();
        }
        // From here on errors carry only the file name, unless Finish sets the line of the
        // statement it is checking.
        m_line = 0;
        Finish();
        return std::move(m_experiment);
    }

    ExperimentGridCount GridCount() const
    {
        return ExperimentGridCount{m_sizes.Rows(), m_sizes.Columns(), m_sizes.Variables()};
    }

private:
    [[noreturn]] void Fail(const std::string& message) const
    {
        // Example: "exp.txt:12: unknown statement foo", or just "exp.txt: ..." when m_line is 0.
        const std::string where = m_line == 0 ? m_name + ": " : m_name + ":" + std::to_string(m_line) + ": ";
        throw ExperimentFileError(NulWritten(where + message));
    }
    // A NUL of the file that an error quotes is written \x00 in its text, so that the text holds no NUL
    // (the host writes each other control character \xHH as it prints the message).
    static std::string NulWritten(const std::string& text)
    {
        std::string written;
        written.reserve(text.size());
        for (const char c : text) {
            if (c == '\0')
                written += "\\x00";
            else
                written += c;
        }
        return written;
    }

    // Scans the token that starts at or after at: answers where the next one may start, or npos when the line
    // has no more. The token's text goes to token when one is given; Fail refuses a text not closed or a bad
    // escape.
    std::size_t ScanToken(std::string_view line, std::size_t at, Token* token) const
    {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
        // '#' starts a comment only outside quotes; inside a text it is an ordinary character.
        if (at >= line.size() || line[at] == '#') return std::string_view::npos;
        if (line[at] != '"') {
            // A word ends at a blank, a quote or '#', so `ab"cd"` reads as the word ab followed by
            // the text cd, and `a#b` reads as a followed by a comment.
            const std::size_t end = std::min(line.find_first_of(" \t\"#", at), line.size());
            if (token) *token = Token{std::string(line.substr(at, end - at)), false};
            return end;
        }
        // A quoted token is marked at once, so `""` gives an empty text that still counts as
        // quoted.
        if (token) *token = Token{std::string(), true};
        for (std::size_t i = at + 1; i < line.size();) {
            // The run of characters up to the next quote or backslash is taken as it is.
            const std::size_t special = std::min(line.find_first_of("\\\"", i), line.size());
            if (token) token->text.append(line.substr(i, special - i));
            i = special;
            if (i == line.size()) break;
            // The scan goes on right after the closing quote; the next token may start there with
            // no blank between.
            if (line[i] == '"') return i + 1;
            // A backslash at the end of the line leaves the text unclosed.
            if (i + 1 == line.size()) break;
            const char e = line[i + 1];
            if (e != '"' && e != '\\') Fail(std::string("unknown escape \\") + e + " in a text");
            if (token) token->text += e;
            i += 2;
        }
        // Reached when the line ends inside a text. Fail never returns, so no return value is
        // needed after it.
        Fail("a text is not closed");
    }
    // Refuses a line whose texts do not read, before any of its statement is taken.
    void Scan(std::string_view line) const
    {
        // Passes a null token, so the whole line is checked without building any text.
        for (std::size_t at = 0; (at = ScanToken(line, at, nullptr)) != std::string_view::npos;) {
        }
    }

    // --- arguments ---------------------------------------------------------

    bool More() const
    {
        // Stops at the first character that is not a blank; a '#' there means only a comment is
        // left.
        const std::size_t at = m_text.find_first_not_of(" \t", m_at);
        return at != std::string_view::npos && m_text[at] != '#';
    }
    Token Take(const char* what)
    {
        Token token;
        const std::size_t next = ScanToken(m_text, m_at, &token);
        if (next == std::string_view::npos) Fail(std::string("missing ") + what);
        // Remembers where this token began, so Untake can go back to it.
        m_taken = m_at;
        m_at = next;
        return token;
    }
    // Gives back the token taken last, to be taken again.
    void Untake() { m_at = m_taken; }
    std::string Word(const char* what)
    {
        Token token = Take(what);
        // A quoted token is refused where a bare word is expected, so `"trial"` is never read as a
        // keyword.
        if (token.quoted) Fail(std::string("expected ") + what + ", found a text");
        return std::move(token.text);
    }
    // A text in quotes, as the component's narrow text (Windows-1252).
    std::string Text(const char* what)
    {
        const Token token = Take(what);
        if (!token.quoted) Fail(std::string("expected ") + what + " in double quotes, found " + token.text);
        // Quotes are required, and the UTF-8 text is turned into the component's narrow text.
        return Narrow(token.text);
    }
    // Goes through the wide form: UTF-8 to UTF-16, then UTF-16 to narrow.
    static std::string Narrow(const std::string& utf8) { return win::ToAnsi(win::FromUtf8(utf8)); }

    LONG Id(const char* what)
    {
        const std::string text = Word(what);
        LONG value = 0;
        // from_chars takes an optional '-' but no '+', no blanks and no hex prefix; a value
        // outside LONG's range is refused, and any trailing character makes the whole id bad.
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (ec != std::errc() || end != text.data() + text.size()) Fail(std::string("bad ") + what + ": " + text);
        // -1 is kept for none, which only the word none in a current statement can give.
        if (value == -1) Fail(std::string("bad ") + what + ": -1 stands for none");
        return value;
    }
    double Number(const char* what)
    {
        const std::string text = Word(what);
        double value = 0;
        // Exponents such as 1e3 are accepted. inf and nan parse but fail isfinite, and 1e999 fails
        // as out of range.
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
            Fail(std::string("bad ") + what + ": " + text);
        return value;
    }
    double Seconds(const char* what)
    {
        const double value = Number(what);
        // -0 passes, because -0.0 is not below zero.
        if (value < 0) Fail(std::string("bad ") + what + ": negative");
        // 9e12 seconds is 9e18 microseconds, which stays below 2^63, about 9.22e18.
        if (value > kLargestSeconds) Fail(std::string("bad ") + what + ": above 9e12 seconds");
        return value;
    }
    // A calendar day written YYYY-MM-DD, of a year from 0001 to 9999.
    std::string Date()
    {
        std::string text = Word("date");
        const auto digits = [&text](std::size_t at, std::size_t count) {
            int value = 0;
            for (std::size_t i = at; i < at + count; ++i) {
                if (text[i] < '0' || text[i] > '9') return -1;
                value = value * 10 + (text[i] - '0');
            }
            return value;
        };
        // The shape is checked before any digit is read, so the lambda never indexes past a
        // 10-character text.
        const bool form = text.size() == 10 && text[4] == '-' && text[7] == '-';
        const int year = form ? digits(0, 4) : -1, month = form ? digits(5, 2) : -1, day = form ? digits(8, 2) : -1;
        // Year 0 is refused here; month 0, day 0, month 13 or a 30th of February all fail ok().
        // Four digits cap the year at 9999.
        if (year < 1 || month < 0 || day < 0 ||
            !std::chrono::year_month_day(std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                                         std::chrono::day(static_cast<unsigned>(day)))
                 .ok())
            Fail("bad date: " + text + " (a calendar day written YYYY-MM-DD)");
        return text;
    }
    bool YesNo(const char* what)
    {
        const std::string text = Word(what);
        if (text == "yes") return true;
        if (text == "no") return false;
        // Any word other than the exact yes or no is refused; case matters.
        Fail(std::string("expected yes or no for ") + what + ", found " + text);
    }
    // Ids joined by commas: "1,2,3".
    std::set<LONG> IdList(const char* what)
    {
        // The whole list is one word, so a blank after a comma splits it and the rest is reported
        // by End.
        const std::string text = Word(what);
        std::set<LONG> ids;
        std::size_t start = 0;
        // Empty parts are refused, so "1,,2" and "1," both fail; repeated ids collapse, so "1,2,2"
        // gives {1,2}.
        while (start <= text.size()) {
            const std::size_t comma = text.find(',', start);
            const std::string part = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
            LONG value = 0;
            const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
            if (part.empty() || ec != std::errc() || end != part.data() + part.size())
                Fail(std::string("bad ") + what + ": " + text);
            ids.insert(value);
            // Each id listed is an object of the experiment: a list of more is refused as it is read, before it
            // is kept and copied.
            if (static_cast<int64_t>(ids.size()) > ExperimentSizes::kObjectLimit)
                Fail("a list of more than " + std::to_string(ExperimentSizes::kObjectLimit) + " " + what +
                     ", more than the limit of " + std::to_string(ExperimentSizes::kObjectLimit) +
                     " objects of an experiment");
            // The last part has no comma after it and ends the loop.
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
        return ids;
    }
    void End()
    {
        // Reports the first token left over, word or text, as unexpected.
        if (More()) Fail("unexpected " + Take("").text);
    }

    // --- statements --------------------------------------------------------

    void Statement()
    {
        // The keyword must be a bare word; a quoted first token is refused by Word.
        const std::string keyword = Word("statement");
        if (keyword == "experiment") {
            m_experiment->SetName(Text("experiment's name"));
        } else if (keyword == "units") {
            Units();
        } else if (keyword == "read-only") {
            m_experiment->SetReadOnly(YesNo("read-only"));
        } else if (keyword == "directory") {
            Directory();
        } else if (keyword == "export") {
            Export();
        } else if (keyword == "trial") {
            // The trial id is read before the name, so an id error is what gets reported when both
            // are bad.
            const LONG id = Id("trial id");
            std::string name = Text("trial's name");
            std::string date;
            while (More()) {
                const std::string option = Word("option");
                if (option != "date") Fail("unknown trial option " + option);
                // date may be given more than once; the last one wins.
                date = Date();
            }
            // AddTrial giving false is reported as the id being given twice.
            if (!m_experiment->GetTrlsServices()->AddTrial(id, name, date)) Fail("trial " + std::to_string(id) + " twice");
            // Names and dates are counted in bytes of their narrow form.
            Within(m_sizes.AddNamed(ExperimentSizes::Named::Trial, id, name.size(), m_line, date.size()));
        } else if (keyword == "arena") {
            const LONG id = Id("arena id");
            const std::string name = Text("arena's name");
            if (!m_experiment->GetAsServices()->AddArena(id, name)) Fail("arena " + std::to_string(id) + " twice");
            Within(m_sizes.AddNamed(ExperimentSizes::Named::Arena, id, name.size(), m_line));
        } else if (keyword == "subject") {
            const LONG id = Id("subject id");
            const std::string name = Text("subject's name");
            if (!m_experiment->GetObjsServices()->AddSubject(id, name)) Fail("subject " + std::to_string(id) + " twice");
            Within(m_sizes.AddNamed(ExperimentSizes::Named::Subject, id, name.size(), m_line));
        } else if (keyword == "variable") {
            Variable();
        } else if (keyword == "track") {
            Track();
        } else if (keyword == "value") {
            Value();
        } else if (keyword == "samples" || keyword == "sample") {
            // Both spellings mean the same statement.
            Samples();
        } else if (keyword == "input-profile") {
            InputProfile();
        } else if (keyword == "data-profile") {
            const LONG id = Id("data profile id");
            if (!m_experiment->GetDslsServices()->AddDataProfile(id, Text("data profile's name")))
                Fail("data profile " + std::to_string(id) + " twice");
            // Every result statement that follows belongs to this data profile, until the next
            // data-profile statement.
            m_dataProfile = id;
            Within(m_sizes.AddObject("data profile " + std::to_string(id), m_line));
        } else if (keyword == "result") {
            Result();
        } else if (keyword == "output") {
            Output();
        } else if (keyword == "parameter-profile") {
            const LONG id = Id("parameter profile id");
            if (!m_experiment->GetAnasServices()->AddParameterProfile(id, Text("parameter profile's name")))
                Fail("parameter profile " + std::to_string(id) + " twice");
            // Every parameter statement that follows belongs to this parameter profile.
            m_parameterProfile = id;
            Within(m_sizes.AddObject("parameter profile " + std::to_string(id), m_line));
        } else if (keyword == "parameter") {
            Parameter();
        } else if (keyword == "current") {
            Current();
        } else {
            Fail("unknown statement " + keyword);
        }
        // Every statement must use up its line; an extra token is refused even after a valid
        // statement.
        End();
    }

    void Units()
    {
        QMVExpbsUnits units;
        // All three words are taken before any is checked, so a missing word is reported before an
        // unknown unit.
        const std::string length = Word("length unit");
        const std::string time = Word("time unit");
        const std::string rotation = Word("rotation unit");
        if (!QMMathUnits::ParseLength(length, units.length)) Fail("unknown length unit " + length);
        if (!QMMathUnits::ParseTime(time, units.time)) Fail("unknown time unit " + time);
        if (!QMMathUnits::ParseRotation(rotation, units.rotation)) Fail("unknown rotation unit " + rotation);
        m_experiment->SetUnits(units);
    }

    void Directory()
    {
        const LONG kind = Id("directory kind");
        // Take accepts a quoted or a bare path.
        const Token token = Take("directory");
        std::string path = token.text;
        // A second character of ':' marks a Windows path, which is kept as written. Any other path
        // is taken as native: a relative one is joined to the base folder and normalized, so
        // "data/../x" under base "/exp" becomes "/exp/x", and the result is turned into Windows
        // form.
        const bool windows = path.size() >= 2 && path[1] == ':';
        if (!windows) {
            std::filesystem::path native(path);
            if (native.is_relative() && !m_baseFolder.empty()) native = std::filesystem::path(m_baseFolder) / native;
            path = win::ToUtf8(win::paths::FromNative(native.lexically_normal().string()));
        }
        // The kind number is cast to a directory kind as given.
        m_experiment->SetDirectory(static_cast<Expbs::Directory>(kind), Narrow(path));
        // Records which kinds the file set itself, so Finish does not overwrite them with
        // defaults.
        m_directories.insert(kind);
    }

    void Export()
    {
        QMVExpSettingsEpo& epo = m_experiment->GetExportSettings();
        // Options may come in any order and may repeat; the last of each kind wins.
        while (More()) {
            const std::string option = Word("export option");
            if (option == "delimiter") {
                // The settings refuse an empty text, and a quote or a line end, which between the cells would no
                // longer read back as the table, and a NUL, which the export takes for none.
                if (!epo.SetDelimiter(Text("delimiter")))
                    Fail("an export delimiter cannot be empty or hold a NUL, a double quote, CR or LF");
            } else if (option == "format") {
                const LONG format = Id("export format");
                // The format number is cast as given.
                epo.exportFormat = static_cast<EpoS::EExportFormat>(format);
            } else if (option == "swap") {
                epo.swapRowsColumns = YesNo("swap");
            } else {
                Fail("unknown export option " + option);
            }
        }
    }

    void Variable()
    {
        const LONG id = Id("variable id");
        std::string name = Text("variable's name");
        const std::string kind = Word("variable kind");
        Stv::ETypeSysv type = Stv::SysvNone;
        // Only system variables carry a type id. User, dependent and hidden ones keep SysvNone.
        if (kind == "system") type = static_cast<Stv::ETypeSysv>(Id("system variable type"));
        else if (kind != "user" && kind != "dependent" && kind != "hidden")
            Fail("unknown variable kind " + kind);
        std::string unit;
        bool valid = true;
        while (More()) {
            const std::string option = Word("variable option");
            // unit may repeat, and the last one wins; off can only turn the variable off.
            if (option == "unit")
                unit = Text("unit");
            else if (option == "off")
                valid = false;
            else
                Fail("unknown variable option " + option);
        }
        QMVStvServices* stv = m_experiment->GetStvServices();
        // A repeated id is refused before a variable is built.
        if (stv->GetStv(id)) Fail("variable " + std::to_string(id) + " twice");
        std::unique_ptr<QMStvStorageVariable> variable;
        if (kind == "system")
            variable = std::make_unique<QMStvSystemVariable>(id, name, unit, valid, type);
        else if (kind == "user")
            variable = std::make_unique<QMStvUserVariable>(id, name, unit, valid);
        else if (kind == "dependent")
            variable = std::make_unique<QMStvDependentVariable>(id, name, unit, valid);
        else
            variable = std::make_unique<QMStvHiddenVariable>(id, name, unit, valid);
        stv->AddVariable(std::move(variable));
        // Only system variables pass their type to the size check; every other kind counts as 0.
        Within(m_sizes.AddVariable(id, kind == "system" ? static_cast<int32_t>(type) : 0, m_line));
    }

    void FinishTrack()
    {
        // Does nothing when no track is open, so every caller can call it without checking.
        if (!m_track) return;
        QMVInpsServices& inps = *m_experiment->GetInpsServices();
        // The count is taken before the samples are moved away.
        const int64_t samples = static_cast<int64_t>(m_samples.size());
        // The duration stays optional here; the size check reads the duration the inputs service
        // ends up with.
        if (!inps.AddTrack(*m_track, std::move(m_samples), m_duration)) Fail("track " + TrackText(*m_track) + " twice");
        // The track is counted now that its samples and duration are known.
        Within(m_sizes.AddTrack({*m_track, inps.GetTrackDuration(*m_track), samples, m_trackLine}));
        m_track.reset();
        // Clearing puts the vector moved from back into a known empty state for the next track.
        m_samples.clear();
        m_duration.reset();
    }

    Zor::TrackId TrackArguments()
    {
        const LONG trial = Id("trial id");
        const LONG arena = Id("arena id");
        const LONG subject = Id("subject id");
        // The trial, the arena and the subject must all be declared before any track or output
        // names them.
        if (!m_experiment->GetTrlsServices()->HasTrial(trial)) Fail("unknown trial " + std::to_string(trial));
        if (!m_experiment->GetAsServices()->HasArena(arena)) Fail("unknown arena " + std::to_string(arena));
        if (!m_experiment->GetObjsServices()->HasSubject(subject)) Fail("unknown subject " + std::to_string(subject));
        return Zor::TrackId(trial, arena, subject);
    }

    void Track()
    {
        // The open track is finished first, so the inputs service already holds it when the
        // duplicate check runs.
        FinishTrack();
        const Zor::TrackId track = TrackArguments();
        if (m_experiment->GetInpsServices()->HasTrack(track) || m_tracks.count(track))
            Fail("track " + TrackText(track) + " twice");
        m_tracks.insert(track);
        m_track = track;
        m_trackLine = m_line;
        while (More()) {
            const std::string option = Word("track option");
            if (option != "duration") Fail("unknown track option " + option);
            // duration may repeat; the last value wins.
            m_duration = Seconds("duration");
        }
    }

    void Value()
    {
        // Values belong to the open track, so they must follow a track statement.
        if (!m_track) Fail("a value before any track");
        const LONG id = Id("variable id");
        const QMStvStorageVariable* variable = m_experiment->GetStvServices()->GetStv(id);
        if (!variable) Fail("unknown variable " + std::to_string(id));
        // System variables are refused, whatever value would follow.
        if (dynamic_cast<const QMStvSystemVariable*>(variable))
            Fail("variable " + std::to_string(id) + " is a system variable: its values are the host's");
        const Token token = Take("value");
        QMStvValue value;
        // A quoted value is always a text, so `"date"` is the text date and not a date.
        if (token.quoted) {
            value = QMStvValue::FromText(Narrow(token.text));
        } else if (token.text == "date") {
            value = QMStvValue::FromDate(Date());
        } else if (token.text == "time") {
            // A time of either sign, within the times the host keeps (whole microseconds in 64 bits).
            const double seconds = Number("time");
            // fabs lets negative times pass, bounded the same way as positive ones.
            if (std::fabs(seconds) > kLargestSeconds) Fail("bad time: above 9e12 seconds");
            value = QMStvValue::FromTimeDiff(QMGenTimeDiff::FromSeconds(seconds));
        } else {
            // Goes back so Word reads the same token again as a bare word.
            Untake();
            const std::string text = Word("value");
            int64_t whole = 0;
            const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), whole);
            // The whole token must be an integer: "42" is one, while "4.2" and "1e3" fall to the
            // double branch (1e3 gives 1000.0).
            if (ec == std::errc() && end == text.data() + text.size()) {
                value = QMStvValue::FromInteger(whole);
            } else {
                // Goes back again so Number reads the token and reports a bad value with its own
                // message.
                Untake();
                value = QMStvValue::FromDouble(Number("value"));
            }
        }
        m_experiment->GetStvServices()->SetValue(id, *m_track, value);
        // The grid shows the value's text form.
        Within(m_sizes.AddValue(id, value.GetAsStringRep().size(), m_line));
    }

    void Samples()
    {
        if (!m_track) Fail("samples before any track");
        // The statement needs at least one triple of time, x and y.
        if (!More()) Fail("missing samples");
        while (More()) {
            QMVInpsSample sample;
            sample.time = Seconds("sample time");
            sample.x = Number("sample's x");
            sample.y = Number("sample's y");
            // Times must rise strictly, also across several samples lines of the same track: after
            // "samples 0 1 1 0.5 2 2", a line starting with 0.5 is refused.
            if (!m_samples.empty() && sample.time <= m_samples.back().time)
                Fail("sample times must increase");
            m_samples.push_back(sample);
        }
    }

    void InputProfile()
    {
        const LONG id = Id("input profile id");
        std::string name = Text("input profile's name");
        // A smoothing window of 1 is used when no option gives one.
        LONG smoothing = 1;
        while (More()) {
            const std::string option = Word("input profile option");
            if (option != "smoothing") Fail("unknown input profile option " + option);
            smoothing = Id("smoothing window");
            // Id has already refused -1; this refuses 0 and every other negative.
            if (smoothing < 1) Fail("bad smoothing window " + std::to_string(smoothing));
        }
        if (!m_experiment->GetInpsServices()->AddInputProfile(id, name, smoothing))
            Fail("input profile " + std::to_string(id) + " twice");
        Within(m_sizes.AddInputProfile(id, m_line));
    }

    void Result()
    {
        // Results belong to the latest data profile.
        if (!m_dataProfile) Fail("a result before any data profile");
        QMVDslsResultDefinition result;
        result.handle = Id("result id");
        result.name = Text("result's name");
        while (More()) {
            const std::string option = Word("result option");
            if (option == "interval") {
                result.intervalSeconds = Seconds("interval");
                // Seconds has already refused negatives; this refuses 0, and the next check
                // refuses values such as 5e-7.
                if (*result.intervalSeconds <= 0) Fail("an interval must be above 0");
                // The host keeps times in whole microseconds: a shorter interval would be kept as none.
                if (*result.intervalSeconds < kSmallestInterval)
                    Fail("an interval must be at least 0.000001 seconds, the host's time resolution");
            } else if (option == "start") {
                result.startSeconds = Seconds("start time");
            } else if (option == "stop") {
                result.stopSeconds = Seconds("stop time");
            } else if (option == "trials") {
                // The ids are not checked against declared trials, arenas or subjects here.
                result.trials = IdList("trial ids");
            } else if (option == "arenas") {
                result.arenas = IdList("arena ids");
            } else if (option == "subjects") {
                result.subjects = IdList("subject ids");
            } else {
                Fail("unknown result option " + option);
            }
        }
        if (!m_experiment->GetDslsServices()->AddResult(*m_dataProfile, result))
            Fail("result " + std::to_string(result.handle) + " twice");
        Within(m_sizes.AddResult(*m_dataProfile, result, m_line));
    }

    void Output()
    {
        // Finishing the open track first lets an output name the track that was just read.
        FinishTrack();
        const LONG input = Id("input profile id");
        const LONG data = Id("data profile id");
        const LONG result = Id("result id");
        const Zor::TrackId track = TrackArguments();
        if (!m_experiment->GetInpsServices()->HasInputProfile(input)) Fail("unknown input profile " + std::to_string(input));
        if (!m_experiment->GetDslsServices()->HasDataProfile(data)) Fail("unknown data profile " + std::to_string(data));
        // The result must belong to this data profile; a result id from another profile is
        // refused.
        if (!m_experiment->GetDslsServices()->GetSinkInfo(data, result).IsValid())
            Fail("unknown result " + std::to_string(result) + " of data profile " + std::to_string(data));
        if (!m_experiment->GetInpsServices()->HasTrack(track)) Fail("unknown track " + TrackText(track));
        m_experiment->GetDslsServices()->AddOutput(input, data, result, track);
        Within(m_sizes.AddOutput(data, result, track, m_line));
    }

    void Parameter()
    {
        if (!m_parameterProfile) Fail("a parameter before any parameter profile");
        const LONG id = Id("parameter id");
        const std::string typeName = Word("parameter type");
        // The type is looked up by name; an unknown name gives ParNone.
        const Pars::ParameterType type = QMVParsEnumerator::Instance()->FindType(typeName);
        if (type == Pars::ParNone) Fail("unknown parameter type " + typeName);
        const std::string label = Text("parameter's label");
        auto parameter = std::make_unique<QMVParsParameter>(type, label);
        std::vector<QMVParsParameter::Point> points;
        while (More()) {
            const std::string option = Word("parameter option");
            if (option == "statistics") {
                // A comma list of short names: each part must match at least one statistic's short
                // name, and every statistic with that short name is selected.
                const std::string list = Word("statistics");
                std::size_t start = 0;
                while (true) {
                    const std::size_t comma = list.find(',', start);
                    const std::string name = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
                    bool found = false;
                    for (Pars::StatisticsType s : QMVParsStatisticsInfo::GetStatistics())
                        if (name == QMVParsStatisticsInfo::GetShortName(s)) {
                            parameter->SelectStatistics(s, true);
                            found = true;
                        }
                    // An empty part, as in a trailing comma, is refused unless some statistic has
                    // an empty short name.
                    if (!found) Fail("unknown statistic " + name);
                    if (comma == std::string::npos) break;
                    start = comma + 1;
                }
            } else if (option == "point") {
                // Points are allowed only for the distance-to-point type.
                if (type != Pars::ParDistanceToPoint) Fail("only a distance to point has points");
                QMVParsParameter::Point point;
                point.name = Text("point's name");
                point.x = Number("point's x");
                point.y = Number("point's y");
                points.push_back(point);
            } else {
                Fail("unknown parameter option " + option);
            }
        }
        // The longest point name goes to the size check.
        std::size_t longestPointName = 0;
        for (const QMVParsParameter::Point& point : points) longestPointName = std::max(longestPointName, point.name.size());
        parameter->SetPoints(std::move(points));
        // Read before the parameter is moved into the profile.
        const LONG pins = parameter->GetPinCount();
        // Looked up by the id of the latest parameter-profile statement.
        QMVAnasParameterProfile* profile = m_experiment->GetAnasServices()->FindParameterProfile(*m_parameterProfile);
        // Insert giving false is reported as the parameter id being given twice.
        if (!profile->Insert(id, std::move(parameter))) Fail("parameter " + std::to_string(id) + " twice");
        Within(m_sizes.AddParameter(*m_parameterProfile, id, pins, label.size(), longestPointName, m_line));
    }

    void Current()
    {
        // The statement needs at least one pair of a kind and a profile id.
        if (!More()) Fail("missing a current profile");
        while (More()) {
            const std::string which = Word("input, data or parameter");
            const std::string value = Word("profile id or none");
            if (which != "input" && which != "data" && which != "parameter") Fail("unknown current profile " + which);
            // Both words are read before the kind is checked. A later statement for the same kind
            // replaces the earlier one along with its line, and the check waits for Finish, when
            // every profile is known.
            m_current[which] = {value, m_line};
        }
    }

    LONG ProfileId(const std::string& which, const std::string& text)
    {
        // none stands for -1; an explicit -1 is refused below.
        if (text == "none") return -1;
        LONG value = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (ec != std::errc() || end != text.data() + text.size() || value == -1)
            Fail("bad current " + which + " profile " + text);
        return value;
    }

    void Finish()
    {
        FinishTrack();
        // Applied in the map's key order: data, then input, then parameter.
        for (const auto& [which, current] : m_current) {
            const auto& [text, line] = current;
            // Errors here cite the line of the current statement that gave the value.
            m_line = line;
            const LONG id = ProfileId(which, text);
            bool known = false;
            if (which == "input") known = m_experiment->GetInpsServices()->SetCurrentInputProfileHandle(id);
            if (which == "data") known = m_experiment->GetDslsServices()->SetCurrentDataProfileHandle(id);
            if (which == "parameter") known = m_experiment->GetAnasServices()->SetCurrentParameterProfileHandle(id);
            // A Set call giving false means no profile has that id.
            if (!known) Fail("unknown current " + which + " profile " + text);
        }
        m_line = 0;
        // Runs once every current profile is set and every track has been added.
        m_experiment->GetDslsServices()->GenerateOutputs();
        // With a base folder, directories the file did not set default to that folder, and the
        // export one to its Export subfolder: "C:\e" gives "C:\e\Export", and a folder that
        // already ends in '\' gets no second separator.
        if (!m_baseFolder.empty()) {
            const std::string folder = win::ToUtf8(win::paths::FromNative(m_baseFolder));
            if (!m_directories.count(Expbs::DirExperiment))
                m_experiment->SetDirectory(Expbs::DirExperiment, Narrow(folder));
            if (!m_directories.count(Expbs::DirExport))
                m_experiment->SetDirectory(Expbs::DirExport, Narrow(folder + (folder.ends_with("\\") ? "" : "\\") + "Export"));
        }
    }

    // Refuses the statement that brings a size beyond its limit.
    void Within(const std::string& crossed)
    {
        // An empty text means the statement stays within every limit.
        if (crossed.empty()) return;
        // The size check names the line to blame, which may differ from the line being read (for a
        // track, its track statement).
        m_line = m_sizes.NamedLine();
        Fail(crossed);
    }

    std::string m_name;
    std::string m_baseFolder;
    std::unique_ptr<QMVExperiment> m_experiment;
    std::size_t m_line = 0;
    std::string_view m_text;  // the line read
    std::size_t m_at = 0;     // where its next token may start
    std::size_t m_taken = 0;  // where the token taken last started

    std::optional<Zor::TrackId> m_track;
    std::vector<QMVInpsSample> m_samples;
    std::optional<double> m_duration;
    std::set<Zor::TrackId> m_tracks;
    std::optional<LONG> m_dataProfile;
    std::optional<LONG> m_parameterProfile;
    // Keyed by input, data or parameter; each entry holds the profile text and its line.
    std::map<std::string, std::pair<std::string, std::size_t>> m_current;  // value and its line
    std::set<LONG> m_directories;
    // Passed to the size check when the track is finished.
    std::size_t m_trackLine = 0;  // of the track being read
    ExperimentSizes m_sizes;
};

}  // namespace

std::unique_ptr<QMVExperiment> ReadExperimentFile(const std::string& path)
{
    std::error_code ec;
    // A directory is refused by name before any attempt to open it.
    if (std::filesystem::is_directory(path, ec)) throw ExperimentFileError(path + ": is a directory, not a file");
    std::ifstream file(path, std::ios::binary);
    if (!file) throw ExperimentFileError(path + ": cannot be read");
    // A file of more bytes than the limit is refused before it is read; one that grows beyond it while it is
    // read (or a stream without end) once it is read that far.
    const uintmax_t size = std::filesystem::file_size(path, ec);
    const auto refuseBeyond = [&path](uintmax_t bytes) {
        // Clamped so that the cast to int64_t cannot overflow.
        const std::string refused = ExperimentSizes::CheckFileSize(static_cast<int64_t>(std::min<uintmax_t>(bytes, INT64_MAX)));
        if (!refused.empty()) throw ExperimentFileError(path + ": " + refused);
    };
    if (!ec) refuseBeyond(size);
    std::string content;
    if (!ec) content.reserve(static_cast<std::size_t>(size));
    char buffer[1 << 16];
    // Reading stops once the content is past the limit, so at most one 64 KiB buffer beyond it is
    // read before the refusal.
    while (file && static_cast<int64_t>(content.size()) <= ExperimentSizes::kFileByteLimit) {
        file.read(buffer, sizeof buffer);
        // gcount counts the bytes of a last, partial read.
        content.append(buffer, static_cast<std::size_t>(file.gcount()));
    }
    // Only bad() counts as a read error; eof and fail are the normal end of the data.
    if (file.bad()) throw ExperimentFileError(path + ": cannot be read");
    // Catches a file that grew past the limit while it was read, or one whose size was unknown.
    refuseBeyond(content.size());
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    // If the absolute path cannot be found, the base folder is empty; relative directories are
    // then not joined to it, and no default directories are set.
    const std::string folder = ec ? std::string() : absolute.parent_path().lexically_normal().string();
    return ReadExperimentText(content, path, folder);
}

std::unique_ptr<QMVExperiment> ReadExperimentText(const std::string& text, const std::string& name,
                                                  const std::string& baseFolder, ExperimentGridCount* grid)
{
    Reader reader(name, baseFolder);
    std::unique_ptr<QMVExperiment> experiment = reader.Read(text);
    // The grid is filled only when reading succeeds, because Read throws on any refusal.
    if (grid) *grid = reader.GridCount();
    return experiment;
}

}  // namespace trackinghost
