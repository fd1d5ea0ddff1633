// The framework interface a component document is built with: the
// application's services (main window, posted commands), the error-message
// service, the information services and the workspace services, in one object
// that the host makes for each component it opens. The host's own
// implementation (QMVZcfHostInterface) records what it is told.
#pragma once

#include <string>
#include <vector>

#include "general/QMGenCodeLocation.h"
#include "win/types.h"

class QMVZcfInterfaceApps {
public:
    virtual ~QMVZcfInterfaceApps() = default;
    // The name of the application.
    virtual std::string GetApplicationName() const = 0;
};

// The error-message service: an error by its 32-bit code, argument texts and code location.
class QMVZcfInterfaceEms {
public:
    virtual ~QMVZcfInterfaceEms() = default;
    virtual void Display(ULONG code, const std::vector<std::string>& arguments, const QMGenCodeLocation& location) = 0;
    virtual void Report(ULONG code, const std::vector<std::string>& arguments, const QMGenCodeLocation& location) = 0;
    virtual void Log(ULONG code, const std::vector<std::string>& arguments, const QMGenCodeLocation& location) = 0;
    virtual void ReportAndDisplay(ULONG code, const std::vector<std::string>& arguments,
                                  const QMGenCodeLocation& location) = 0;
};

class QMVZcfInterfaceInfs {
public:
    virtual ~QMVZcfInterfaceInfs() = default;
    // The id of the component the interface was made for.
    virtual LONG GetComponentId() const = 0;
};

class QMVZcfInterfaceWpe {
public:
    virtual ~QMVZcfInterfaceWpe() = default;
    // The title of the workspace the component is shown in.
    virtual std::string GetWorkspaceTitle() const = 0;
};

class QMVZcfInterface : public QMVZcfInterfaceApps,
                        public QMVZcfInterfaceEms,
                        public QMVZcfInterfaceInfs,
                        public QMVZcfInterfaceWpe {
public:
    ~QMVZcfInterface() override = default;
};

// The host's framework interface. Each error-message call is recorded, as
//   error 0xCODE SOURCE LINE SIGNATURE ["ARGUMENT"]...
// (kind "error") for ReportAndDisplay, and with the kinds error-display,
// error-report and error-log for the other three.
class QMVZcfHostInterface : public QMVZcfInterface {
public:
    explicit QMVZcfHostInterface(LONG componentId = 14) : m_componentId(componentId) {}

    std::string GetApplicationName() const override { return "tracking-host"; }
    void Display(ULONG code, const std::vector<std::string>& arguments, const QMGenCodeLocation& location) override;
    void Report(ULONG code, const std::vector<std::string>& arguments, const QMGenCodeLocation& location) override;
    void Log(ULONG code, const std::vector<std::string>& arguments, const QMGenCodeLocation& location) override;
    void ReportAndDisplay(ULONG code, const std::vector<std::string>& arguments,
                          const QMGenCodeLocation& location) override;
    LONG GetComponentId() const override { return m_componentId; }
    std::string GetWorkspaceTitle() const override { return "Analysis"; }

    // The line an error is recorded with (after its kind's word).
    static std::string ErrorText(ULONG code, const std::vector<std::string>& arguments,
                                 const QMGenCodeLocation& location);

private:
    LONG m_componentId;
};
