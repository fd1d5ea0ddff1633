// Tracing and assertions of the SDK templates, through the in-house library.
//
// A traced method writes one line on entry and one on each exit, at level 3:
//   "IN:\t[Class::Method]\t[<object address>]\t" + the values part
//   "OUT:\t[Class::Method]\t[<object address>]\t" + the values part
// where the values part is "[%1]\t", "[%1]\t[%2]", "[%1]\t[%2] [%3]" or
// "[%1]\t[%2] [%3] [%4]" for one to four values: the arguments in order, then
// the result ("-" on entry). Warnings are written at level 0. Neither changes
// anything else.
//
//   SdkTraceIn(__FILE__, __LINE__, "IEnumTypesImpl::Skip", this, celt);
//   SdkTraceOut(__FILE__, __LINE__, "IEnumTypesImpl::Skip", this, celt, hr);
#pragma once

#include <string_view>

#include "qorlib/SAssert.h"
#include "qorlib/STrace.h"
#include "qorlib/SWCharString.h"
#include "win/types.h"

inline constexpr int kSdkTraceLevel = 3;
inline constexpr int kSdkWarningLevel = 0;

enum class SdkTraceDirection { In, Out };

// The format text of one entry or exit line for valueCount (1..4) values.
QorLib301::SWCharString SdkTraceFormat(SdkTraceDirection direction, std::string_view method, const void* object,
                                       int valueCount);

// One entry or exit line with the given values (one to four, results included).
template <class... Values>
void SdkTraceCall(const char* file, int line, SdkTraceDirection direction, std::string_view method,
                  const void* object, const Values&... values)
{
    static_assert(sizeof...(Values) >= 1 && sizeof...(Values) <= 4, "a trace line carries one to four values");
    if (!QorLib301::SLogger::ShouldTrace(kSdkTraceLevel, file)) return;
    const QorLib301::SWCharString format =
        SdkTraceFormat(direction, method, object, static_cast<int>(sizeof...(Values)));
    if (QorLib301::ShouldTrace(kSdkTraceLevel, file))
        QorLib301::STraceMsg(kSdkTraceLevel, file, line,
                             QorLib301::STraceHelper(format, QorLib301::STraceParam(values)...));
}

// The entry line: the arguments (up to three), then "-" for the result.
template <class... Arguments>
void SdkTraceIn(const char* file, int line, std::string_view method, const void* object, const Arguments&... arguments)
{
    SdkTraceCall(file, line, SdkTraceDirection::In, method, object, arguments..., u"-");
}

// An exit line: the arguments, then the result(s), one to four values in all.
template <class... Values>
void SdkTraceOut(const char* file, int line, std::string_view method, const void* object, const Values&... values)
{
    SdkTraceCall(file, line, SdkTraceDirection::Out, method, object, values...);
}

// A warning: the text with its placeholders filled, at level 0.
template <class... Params>
void SdkTraceWarning(const char* file, const QorLib301::SWCharString& text, const Params&... params)
{
    static_assert(sizeof...(Params) <= 12, "a trace text has at most twelve parameters");
    if (QorLib301::ShouldTrace(kSdkWarningLevel, file)) QorLib301::STrace(text, QorLib301::STraceParam(params)...);
}

// An assumption check: when assertions are on for the file and the condition
// does not hold, reports it (with an optional wide message or 8-bit class
// name). Gives the condition, so that the caller goes on as it must.
inline bool SdkCheck(const char* file, int line, bool condition, const char* conditionText)
{
    if (!condition && QorLib301::ShouldAssert(file)) QorLib301::SAssert(file, line, conditionText);
    return condition;
}
inline bool SdkCheck(const char* file, int line, bool condition, const char* conditionText, const OLECHAR* message)
{
    if (!condition && QorLib301::ShouldAssert(file)) QorLib301::SAssert(file, line, conditionText, message);
    return condition;
}
inline bool SdkCheck(const char* file, int line, bool condition, const char* conditionText, const char* className)
{
    if (!condition && QorLib301::ShouldAssert(file)) QorLib301::SAssert(file, line, conditionText, className);
    return condition;
}

// SDK_CHECK(ppIIOb != NULL) or SDK_CHECK(m_ObjectLocale!=0, "SComObjectBase"): the condition's own text is reported.
#define SDK_CHECK(condition, ...) SdkCheck(__FILE__, __LINE__, static_cast<bool>(condition), #condition __VA_OPT__(, ) __VA_ARGS__)
