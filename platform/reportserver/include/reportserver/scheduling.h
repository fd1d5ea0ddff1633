// What the platform knows of the runs of a schedule: an object's scheduling
// info (status, error message, properties such as SI_MACHINE_USED, the
// recurrence, the calendar days, the server group, the events it waits for and
// the destination of its output), as the COM objects of objectmodel.h show it.
//
// An object has scheduling info when its ObjectData::scheduling is set (an
// instance of a report); get_SchedulingInfo of any other object fails with
// SI_E_NOT_FOUND. The info is read only: working copies share it.
//
// Destination plug-ins are the system objects below object 29 (kDestinationsId);
// such an object also answers ISDestinationPlugin, and its schedule options are
// those of its kind (its SI_NAME: kFtpDestinationKind, ...).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "reportserver/objectmodel.h"
#include "reportserver/platform.h"

namespace reportserver {

// One entry of a calendar (ISCalendarDay): 0 where a part is not given.
struct CalendarDayData {
    LONG startDay = 0;
    LONG startMonth = 0;
    LONG startYear = 0;
    LONG endDay = 0;
    LONG endMonth = 0;
    LONG endYear = 0;
    LONG dayOfWeek = 0;   // 0 every day, 1 Sunday .. 7 Saturday
    LONG weekNumber = 0;  // 0 none, 1 .. 5, 6 the last week
};

// The options of a destination; which of them a kind shows: FTP the server and
// the files, e-mail the two address lists and the subject, disk the files, the
// inbox (managed) the recipients and the flag.
struct DestinationOptions {
    std::u16string serverName;
    std::vector<std::u16string> files;
    std::vector<std::u16string> firstAddresses;
    std::vector<std::u16string> secondAddresses;
    std::u16string subject;
    std::vector<LONG> recipients;
    LONG flag = 0;
};

struct DestinationData {
    std::u16string name;  // the kind; empty: the default destination
    bool empty = false;   // no options of its own
    DestinationOptions options;
};

struct SchedulingData {
    LONG status = 0;
    std::u16string errorMessage;
    // Properties of the run (SI_MACHINE_USED, ...), by name.
    std::vector<std::pair<std::u16string, CComVariant>> properties;
    LONG type = vzScheduleTypeOnce;
    SHORT intervalMinutes = 0;
    SHORT intervalHours = 0;
    SHORT intervalDays = 0;
    SHORT intervalMonths = 0;
    SHORT intervalNthDay = 0;
    LONG calendarTemplate = 0;
    std::vector<CalendarDayData> calendarDays;
    LONG serverGroupChoice = vzGroupFirstAvailable;
    LONG serverGroup = 0;
    std::vector<LONG> events;
    DestinationData destination;
};

}  // namespace reportserver
