// The parameter profile select dialog: every parameter profile of the
// experiment in a drop-down list, with buttons that create a profile (its name
// asked in the host's input box) and delete the selected one at once. After
// OK the caller reads the chosen profile and makes it current.
#pragma once

#include "gui/QMGuiCtlMapping.h"
#include "gui/QMVGuiDlgBase.h"
#include "win/types.h"

class QMVAnaDoc;

class QMVAnaDlgProfileSelect : public QMVGuiDlgBase<CDialog> {
public:
    static constexpr UINT IDD = 14002;
    static constexpr int IDC_PROFILES = 14001;
    static constexpr int IDC_NEW = 14003;
    static constexpr int IDC_DELETE = 14014;

    explicit QMVAnaDlgProfileSelect(QMVAnaDoc* document);
    ~QMVAnaDlgProfileSelect() override;

    // The handle of the profile selected on OK; -1 before OK or when none was selected.
    LONG GetChosenProfile() const { return m_chosenProfile; }

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnNewProfile();
    void OnDeleteProfile();

private:
    // The list made anew from the experiment's profiles, selecting one (-1: the current profile).
    void FillList(LONG select);

    QMGuiCtlComboBox<LONG> m_profiles;
    QMVAnaDoc* m_document;
    LONG m_chosenProfile = -1;

    DECLARE_MESSAGE_MAP()
};
