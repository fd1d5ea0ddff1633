// The scheduling info of an instance: its status and recurrence, its calendar
// days, the events it waits for and its destination. Everything here reads the
// object's SchedulingData, which nobody changes after it is stored.
#include "reportserver/scheduling.h"

#include "repository/objects.h"
#include "repository/scheduling.h"

namespace reportserver {

namespace {

using Scheduling = std::shared_ptr<const SchedulingData>;

// Writes the value through the out pointer, or gives E_POINTER when the pointer is null. N is
// deduced from both parameters, so the value's type must match the pointer's; an explicit template
// argument settles any mismatch.
template <class N>
HRESULT Give(N value, N* out)
{
    if (!out) return E_POINTER;
    *out = value;
    return S_OK;
}

// One calendar day, read by position from the shared SchedulingData. Holding the shared pointer
// keeps that data alive for as long as this object lives, independent of the collection that made
// it.
class CalendarDayObject final : public DispatchObject<ISCalendarDay> {
public:
    static constexpr const char* kName = "ISCalendarDay";
    CalendarDayObject(std::shared_ptr<PlatformState> state, Scheduling scheduling, std::size_t index)
        : DispatchObject(std::move(state)), scheduling_(std::move(scheduling)), index_(index)
    {
    }

    HRESULT get_StartDay(LONG* day) override
    {
        RS_ENTER("get_StartDay");
        return Give(Day().startDay, day);
    }
    HRESULT get_StartMonth(LONG* month) override
    {
        RS_ENTER("get_StartMonth");
        return Give(Day().startMonth, month);
    }
    HRESULT get_StartYear(LONG* year) override
    {
        RS_ENTER("get_StartYear");
        return Give(Day().startYear, year);
    }
    HRESULT get_EndDay(LONG* day) override
    {
        RS_ENTER("get_EndDay");
        return Give(Day().endDay, day);
    }
    HRESULT get_EndMonth(LONG* month) override
    {
        RS_ENTER("get_EndMonth");
        return Give(Day().endMonth, month);
    }
    HRESULT get_EndYear(LONG* year) override
    {
        RS_ENTER("get_EndYear");
        return Give(Day().endYear, year);
    }
    HRESULT get_DayOfWeek(LONG* day) override
    {
        RS_ENTER("get_DayOfWeek");
        return Give(Day().dayOfWeek, day);
    }
    HRESULT get_WeekNumber(LONG* week) override
    {
        RS_ENTER("get_WeekNumber");
        return Give(Day().weekNumber, week);
    }

private:
    // index_ is 0-based. It is always in range because get_Item only makes a day after checking
    // the position.
    const CalendarDayData& Day() const { return scheduling_->calendarDays[index_]; }
    Scheduling scheduling_;
    std::size_t index_;
};

class CalendarDaysObject final : public DispatchObject<ISCalendarDays> {
public:
    static constexpr const char* kName = "ISCalendarDays";
    CalendarDaysObject(std::shared_ptr<PlatformState> state, Scheduling scheduling)
        : DispatchObject(std::move(state)), scheduling_(std::move(scheduling))
    {
    }

    HRESULT get_Count(LONG* count) override
    {
        RS_ENTER("get_Count");
        return Give(static_cast<LONG>(scheduling_->calendarDays.size()), count);
    }
    // Positions start at 1: position 1 gives calendarDays[0]. A non-integer, 0, a negative number,
    // or a value past the count gives DISP_E_BADINDEX with a null result. Each call makes a new
    // day object.
    HRESULT get_Item(VARIANT index, ISCalendarDay** day) override
    {
        RS_ENTER("get_Item");
        if (!day) return E_POINTER;
        *day = nullptr;
        const std::optional<LONG> position = IntegerOf(index);
        if (!position || *position < 1 || static_cast<std::size_t>(*position) > scheduling_->calendarDays.size())
            return DISP_E_BADINDEX;
        *day = Make<ISCalendarDay, CalendarDayObject>(state_, scheduling_, static_cast<std::size_t>(*position - 1))
                   .Detach();
        return S_OK;
    }

private:
    Scheduling scheduling_;
};

// Enumerates the ids of the events the instance depends on, with a read position of its own.
// get_Dependencies makes a new enumerator on every call, so separate callers never share a
// position. A dedicated mutex guards the cursor, the only thing here that changes.
class EventDependenciesObject final : public DispatchObject<ISEventDependencies> {
public:
    static constexpr const char* kName = "ISEventDependencies";
    EventDependenciesObject(std::shared_ptr<PlatformState> state, Scheduling scheduling)
        : DispatchObject(std::move(state)), scheduling_(std::move(scheduling))
    {
    }

    HRESULT get_Count(LONG* count) override
    {
        RS_ENTER("get_Count");
        return Give(static_cast<LONG>(scheduling_->events.size()), count);
    }
    // Copies up to count ids, starting at the cursor, and moves the cursor past them; ids must
    // have room for count. With 5 events, cursor 3 and count 4, it copies 2 ids, sets fetched to
    // 2, leaves the cursor at 5 and returns S_FALSE. Later calls copy nothing until Reset. fetched
    // may be null.
    HRESULT Next(LONG count, LONG* ids, LONG* fetched) override
    {
        RS_ENTER("Next");
        // count is checked before ids, so a count of 0 gives E_INVALIDARG even when ids is null.
        if (count < 1) return E_INVALIDARG;
        if (!ids) return E_POINTER;
        std::lock_guard lock(cursorMutex_);
        LONG n = 0;
        while (n < count && cursor_ < scheduling_->events.size()) ids[n++] = scheduling_->events[cursor_++];
        if (fetched) *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT Reset() override
    {
        RS_ENTER("Reset");
        std::lock_guard lock(cursorMutex_);
        // Rewinds to the first event, so the next Next starts over.
        cursor_ = 0;
        return S_OK;
    }

private:
    Scheduling scheduling_;
    std::mutex cursorMutex_;
    std::size_t cursor_ = 0;
};

// The instance's destination: its name, whether it is empty, and copying it into a destination
// plug-in.
class DestinationObject final : public DispatchObject<ISDestination> {
public:
    static constexpr const char* kName = "ISDestination";
    DestinationObject(std::shared_ptr<PlatformState> state, Scheduling scheduling)
        : DispatchObject(std::move(state)), scheduling_(std::move(scheduling))
    {
    }

    HRESULT get_Name(BSTR* name) override
    {
        RS_ENTER("get_Name");
        return GiveText(scheduling_->destination.name, name);
    }
    HRESULT CopyToPlugin(ISDestinationPlugin* plugin) override
    {
        RS_ENTER("CopyToPlugin");
        if (!plugin) return E_POINTER;
        return CopyDestinationToPlugin(*state_, scheduling_->destination, plugin);
    }
    HRESULT get_Empty(VARIANT_BOOL* empty) override
    {
        RS_ENTER("get_Empty");
        return Give<VARIANT_BOOL>(scheduling_->destination.empty ? VARIANT_TRUE : VARIANT_FALSE, empty);
    }

private:
    Scheduling scheduling_;
};

// A read-only view of one instance's scheduling. The calendar days, dependencies and destination
// it hands out all share the same SchedulingData pointer.
class SchedulingInfoObject final : public DispatchObject<ISSchedulingInfo> {
public:
    static constexpr const char* kName = "ISSchedulingInfo";
    SchedulingInfoObject(std::shared_ptr<PlatformState> state, Scheduling scheduling)
        : DispatchObject(std::move(state)), scheduling_(std::move(scheduling))
    {
    }

    HRESULT get_Status(LONG* status) override
    {
        RS_ENTER("get_Status");
        return Give(scheduling_->status, status);
    }
    HRESULT get_ErrorMessage(BSTR* message) override
    {
        RS_ENTER("get_ErrorMessage");
        return GiveText(scheduling_->errorMessage, message);
    }
    // Looks the name up without regard to case, by a linear pass over the scheduling properties;
    // when two names differ only in case, the first one wins. A match is copied into the caller's
    // VARIANT after initializing it. No match gives SI_E_PROPERTY_NOT_FOUND and leaves the VARIANT
    // untouched.
    HRESULT get_Property(BSTR name, VARIANT* value) override
    {
        RS_ENTER("get_Property");
        if (!value) return E_POINTER;
        const std::u16string folded = FoldCase(FromBstr(name));
        for (const auto& [propertyName, propertyValue] : scheduling_->properties) {
            if (FoldCase(propertyName) != folded) continue;
            VariantInit(value);
            return VariantCopy(value, &propertyValue);
        }
        return SI_E_PROPERTY_NOT_FOUND;
    }
    HRESULT get_Type(LONG* type) override
    {
        RS_ENTER("get_Type");
        return Give(scheduling_->type, type);
    }
    HRESULT get_IntervalMinutes(SHORT* minutes) override
    {
        RS_ENTER("get_IntervalMinutes");
        return Give(scheduling_->intervalMinutes, minutes);
    }
    HRESULT get_IntervalHours(SHORT* hours) override
    {
        RS_ENTER("get_IntervalHours");
        return Give(scheduling_->intervalHours, hours);
    }
    HRESULT get_IntervalDays(SHORT* days) override
    {
        RS_ENTER("get_IntervalDays");
        return Give(scheduling_->intervalDays, days);
    }
    HRESULT get_IntervalMonths(SHORT* months) override
    {
        RS_ENTER("get_IntervalMonths");
        return Give(scheduling_->intervalMonths, months);
    }
    HRESULT get_IntervalNthDay(SHORT* day) override
    {
        RS_ENTER("get_IntervalNthDay");
        return Give(scheduling_->intervalNthDay, day);
    }
    HRESULT get_CalendarTemplate(LONG* id) override
    {
        RS_ENTER("get_CalendarTemplate");
        return Give(scheduling_->calendarTemplate, id);
    }
    HRESULT get_CalendarDays(ISCalendarDays** days) override
    {
        RS_ENTER("get_CalendarDays");
        // Each call makes a new collection over the same days.
        if (!days) return E_POINTER;
        *days = Make<ISCalendarDays, CalendarDaysObject>(state_, scheduling_).Detach();
        return S_OK;
    }
    HRESULT get_ServerGroupChoice(LONG* choice) override
    {
        RS_ENTER("get_ServerGroupChoice");
        return Give(scheduling_->serverGroupChoice, choice);
    }
    HRESULT get_ServerGroup(LONG* id) override
    {
        RS_ENTER("get_ServerGroup");
        return Give(scheduling_->serverGroup, id);
    }
    HRESULT get_Dependencies(ISEventDependencies** events) override
    {
        RS_ENTER("get_Dependencies");
        if (!events) return E_POINTER;
        *events = Make<ISEventDependencies, EventDependenciesObject>(state_, scheduling_).Detach();
        return S_OK;
    }
    HRESULT get_Destination(ISDestination** destination) override
    {
        RS_ENTER("get_Destination");
        if (!destination) return E_POINTER;
        *destination = Make<ISDestination, DestinationObject>(state_, scheduling_).Detach();
        return S_OK;
    }

private:
    Scheduling scheduling_;
};

}  // namespace

// The scheduling pointer is shared, not copied, by the info object and everything it hands out.
CComPtr<ISSchedulingInfo> MakeSchedulingInfo(std::shared_ptr<PlatformState> state,
                                             std::shared_ptr<const SchedulingData> scheduling)
{
    return Make<ISSchedulingInfo, SchedulingInfoObject>(std::move(state), std::move(scheduling));
}

}  // namespace reportserver
