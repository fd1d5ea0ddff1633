// What the general library knows of the machine. Whether a spreadsheet program
// is installed is a host setting here (no such program runs on this system):
// false until the host or a test sets it.
#pragma once

class QMGenOsInfo {
public:
    static bool IsExcelPresent();
    static void SetExcelPresent(bool present);
};
