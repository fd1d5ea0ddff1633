#include "framework/ZcfMessageBox.h"

#include "framework/Txts.h"
#include "trackinghost/Hooks.h"

namespace {

const char* AnswerName(int answer)
{
    switch (answer) {
    case IDOK: return "ok";
    case IDCANCEL: return "cancel";
    case IDYES: return "yes";
    case IDNO: return "no";
    }
    return "?";
}

// The answer a headless box gives: OK for a box with only OK; else the
// scripted answer when it is one of the box's buttons; else No (Cancel for OK and Cancel).
int Answer(LONG key, UINT type)
{
    const UINT buttons = type & 0x0F;
    if (buttons == MB_OK) return IDOK;
    const std::optional<int> scripted = trackinghost::hooks::FindMessageBoxAnswer(key);
    switch (buttons) {
    case MB_OKCANCEL:
        return scripted && (*scripted == IDOK || *scripted == IDCANCEL) ? *scripted : IDCANCEL;
    case MB_YESNOCANCEL:
        return scripted && (*scripted == IDYES || *scripted == IDNO || *scripted == IDCANCEL) ? *scripted : IDNO;
    default:
        return scripted && (*scripted == IDYES || *scripted == IDNO) ? *scripted : IDNO;
    }
}

// The text the box shows: the host's text of the id, with the argument in place of its "%s".
// The argument goes in as it is, never read again for a "%s" of its own.
std::string ShownText(UINT textId, const std::string* argument)
{
    const std::string text = Txts::GetString(textId);
    if (!argument) return text;
    std::string shown;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 2, "%s") == 0) {
            shown += *argument;
            ++i;
        } else {
            shown += text[i];
        }
    }
    return shown;
}

int Ask(const std::string& warning, UINT textId, const std::string& flags, LONG key, UINT type,
        const std::string* argument)
{
    const int answer = Answer(key, type);
    std::string line = "message-box " + warning + " " + std::to_string(textId) + " flags " + flags + " -> " +
                       AnswerName(answer);
    if (argument) line += " " + trackinghost::Quoted(*argument);
    line += " text " + trackinghost::Quoted(ShownText(textId, argument));
    trackinghost::hooks::Record("message-box", line);
    return answer;
}

std::string Flags(UINT type, UINT suppressedAnswer) { return std::to_string(type) + "," + std::to_string(suppressedAnswer); }

}  // namespace

int ZcfMessageBox(LONG warningId, UINT textId, UINT type, UINT suppressedAnswer)
{
    return Ask(std::to_string(warningId), textId, Flags(type, suppressedAnswer), warningId, type, nullptr);
}

int ZcfMessageBox(LONG warningId, UINT textId, const std::string& argument, UINT type, UINT suppressedAnswer)
{
    return Ask(std::to_string(warningId), textId, Flags(type, suppressedAnswer), warningId, type, &argument);
}

int ZcfMessageBox(UINT textId, const std::string& argument, UINT type)
{
    return Ask("-", textId, std::to_string(type), static_cast<LONG>(textId), type, &argument);
}
