// The export settings dialog: the file's path (proposed as the experiment's
// name in its export directory), the format (delimited text or spreadsheet),
// the text format's delimiter and whether rows and columns are swapped. The
// format, delimiter and swap choice are kept in the experiment's export
// settings when the user confirms; a missing directory is created first,
// after the user agrees.
#pragma once

#include <string>

#include "experiment/QMVAnas.h"
#include "exportservice/EpoS.h"
#include "gui/QMGuiControls.h"
#include "gui/QMGuiCtlMapping.h"
#include "gui/QMVGuiDlgBase.h"

class QMVAnaDoc;

class QMVAnaExportDlg : public QMVGuiDlgBase<CDialog> {
public:
    static constexpr UINT IDD = 14020;
    static constexpr int IDC_PATH = 14021;
    static constexpr int IDC_BROWSE = 14022;
    static constexpr int IDC_SWAP = 14023;
    static constexpr int IDC_DELIMITER = 14024;
    static constexpr int IDC_FORMAT = 14028;

    explicit QMVAnaExportDlg(QMVAnaDoc* document);
    ~QMVAnaExportDlg() override;

    // The settings of the export, read from the experiment after OK and the path of the dialog.
    QMVAnasExportSettingsStatistics GetSettings() const;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnBrowse();
    void OnFormatChanged();

private:
    std::string m_path;
    QMGuiCtlEditChar m_delimiter;
    QMGuiCtlComboBox<EpoS::EExportFormat> m_formats;
    QMVAnaDoc* m_document;

    DECLARE_MESSAGE_MAP()
};
