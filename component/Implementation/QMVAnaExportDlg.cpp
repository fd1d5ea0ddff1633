/*
 * Builds the export settings dialog over the analysis document's export settings. OnInitDialog
 * loads the controls from those settings and proposes a path in the export directory; OnBrowse
 * changes only that path's directory. OnOK makes sure the directory exists before it lets the
 * dialog close. Only the base class's OnOK then saves the controls, through DoDataExchange, back
 * into the experiment's settings and m_path, so GetSettings gives the confirmed choice only after
 * the dialog was accepted.
 */
#include "QMVAnaExportDlg.h"

#include "QMVAnaDoc.h"
#include "experiment/QMVExpSettingsEpo.h"
#include "framework/Txts.h"
#include "framework/ZcfMessageBox.h"
#include "general/QMGenCodeLocation.h"
#include "general/QMGenFileUtils.h"
#include "general/QMGenOsInfo.h"

namespace {
const char* const kSourcePath = ".\\Implementation\\QMVAnaExportDlg";
constexpr ULONG kErrorCreateDirectory = 0xE02A38A5;
constexpr UINT kTextCreateDirectory = 14100;
constexpr UINT kTextBrowseTitle = 14101;
constexpr UINT kTextBrowsePrompt = 14102;
constexpr LONG kWarningNoSpreadsheet = 9002;
constexpr UINT kTextNoSpreadsheet = 14524;
constexpr UINT kTextFormatText = 14526;
constexpr UINT kTextFormatSpreadsheet = 14527;

// The experiment's name as a file name of the export directory: every path separator and drive
// colon, and the dots it starts or ends with, become '_', so that the name cannot lead out of the
// directory ("../x", "C:x", "..").
std::string ProposedFileName(std::string name)
{
    for (char& c : name)
        if (c == '\\' || c == '/' || c == ':') c = '_';
    // Traced: "..\x." becomes ".._x." in the first loop, then "___x." and finally "___x_"; a dot
    // inside the name, as in "a.b", stays.
    for (auto it = name.begin(); it != name.end() && *it == '.'; ++it) *it = '_';
    for (auto it = name.rbegin(); it != name.rend() && *it == '.'; ++it) *it = '_';
    return name;
}
}  // namespace

BEGIN_MESSAGE_MAP(QMVAnaExportDlg, CDialog)
ON_BN_CLICKED(QMVAnaExportDlg::IDC_BROWSE, &QMVAnaExportDlg::OnBrowse)
ON_CBN_SELCHANGE(QMVAnaExportDlg::IDC_FORMAT, &QMVAnaExportDlg::OnFormatChanged)
END_MESSAGE_MAP()

QMVAnaExportDlg::QMVAnaExportDlg(QMVAnaDoc* document)
    : QMVGuiDlgBase<CDialog>(IDD, nullptr), m_delimiter(' '), m_formats(EpoS::FormatNone), m_document(document)
{
    m_formats.SetAutoDropWidth(false);
}

QMVAnaExportDlg::~QMVAnaExportDlg() = default;

BOOL QMVAnaExportDlg::OnInitDialog()
{
    const BOOL result = QMVGuiDlgBase<CDialog>::OnInitDialog();
    const QMVExpSettingsEpo& epo = m_document->GetExportSettings();
    m_delimiter.SetWindowText(epo.GetDelimiter().c_str());
    CheckDlgButton(IDC_SWAP, epo.swapRowsColumns ? BST_CHECKED : BST_UNCHECKED);
    m_formats.AddEntry(Txts::GetString(kTextFormatText).c_str(), EpoS::FormatText);
    m_formats.AddEntry(Txts::GetString(kTextFormatSpreadsheet).c_str(), EpoS::FormatSpreadsheet);
    m_formats.SelectValue(epo.exportFormat);
    // Selecting a value in code sends no selection-change notification, so the delimiter's enabled
    // state is set here by hand.
    OnFormatChanged();
    SetDlgItemText(IDC_PATH, QMGenFileUtils::MakeNamePath(m_document->GetDirectory(Expbs::DirExport),
                                                          ProposedFileName(m_document->GetExperimentName()))
                                 .c_str());
    return result;
}

void QMVAnaExportDlg::OnFormatChanged()
{
    // The delimiter applies only to delimited text, so it is greyed out for the spreadsheet
    // format.
    m_delimiter.EnableWindow(m_formats.GetSelectedValue() == EpoS::FormatText ? TRUE : FALSE);
}

void QMVAnaExportDlg::OnBrowse()
{
    const std::string text = QMGuiWndUtil::GetWndControlText(this, IDC_PATH);
    const std::string name = QMGenFileUtils::ExtractFileName(text);
    const std::string directory = QMGenFileUtils::ExtractDirectory(text);
    QMGuiDlgPath dialog(kTextBrowseTitle, kTextBrowsePrompt, name, directory, nullptr);
    if (dialog.DoModal() != IDOK) return;
    // The name taken from the path field is kept, and only the directory chosen in the dialog
    // replaces the old one.
    m_path = QMGenFileUtils::MakeNamePath(dialog.GetPathName(), name);
    SetDlgItemText(IDC_PATH, m_path.c_str());
}

void QMVAnaExportDlg::DoDataExchange(CDataExchange* pDX)
{
    DDX_Control(pDX, IDC_DELIMITER, m_delimiter);
    DDX_Control(pDX, IDC_FORMAT, m_formats);
    // When loading, only the controls are bound; the experiment's settings and m_path change only
    // when saving, which CDialog::OnOK starts after the checks below pass.
    if (!pDX->m_bSaveAndValidate) return;

    QMVExpSettingsEpo& epo = m_document->GetExportSettings();
    std::string delimiter;
    m_delimiter.GetWindowText(delimiter);
    // Only the first character counts; an empty edit keeps the delimiter as it was.
    if (!delimiter.empty()) epo.SetDelimiter(delimiter.substr(0, 1));
    epo.swapRowsColumns = IsDlgButtonChecked(IDC_SWAP) == BST_CHECKED;
    epo.exportFormat = m_formats.GetSelectedValue();
    m_path = QMGuiWndUtil::GetWndControlText(this, IDC_PATH);
}

void QMVAnaExportDlg::OnOK()
{
    const std::string directory = QMGenFileUtils::ExtractDirectory(QMGuiWndUtil::GetWndControlText(this, IDC_PATH));
    if (!QMGenFileUtils::DirectoryExists(directory)) {
        // Declining returns without closing, so the dialog stays open and nothing is saved.
        if (ZcfMessageBox(kTextCreateDirectory, directory, MB_YESNO) != IDYES) return;
        if (!QMGenFileUtils::Create_Directory(directory)) {
            m_document->ReportAndDisplay(kErrorCreateDirectory, {directory},
                                         QMGenCodeLocation(kSourcePath, __PRETTY_FUNCTION__, 140));
            // A directory that cannot be created is reported, and the dialog stays open for
            // another path.
            return;
        }
    }
    // Without a spreadsheet program the user is told; the file is written all the same.
    if (m_formats.GetSelectedValue() == EpoS::FormatSpreadsheet && !QMGenOsInfo::IsExcelPresent())
        ZcfMessageBox(kWarningNoSpreadsheet, kTextNoSpreadsheet, 0, 1);
    // Saves the controls through DoDataExchange and closes the dialog with IDOK.
    CDialog::OnOK();
}

QMVAnasExportSettingsStatistics QMVAnaExportDlg::GetSettings() const
{
    const QMVExpSettingsEpo& epo = m_document->GetExportSettings();
    QMVAnasExportSettingsStatistics settings;
    settings.path = m_path;
    settings.swapRowsColumns = epo.swapRowsColumns;
    settings.textFormat = epo.exportFormat == EpoS::FormatText;
    // A delimiter left empty in the settings reaches the exporter as '\0'.
    settings.delimiter = epo.GetDelimiter().empty() ? '\0' : epo.GetDelimiter().front();
    return settings;
}
