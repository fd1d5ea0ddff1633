/*
 * Runs the parameter profile select dialog on a combo box whose items map to profile handles. New
 * and Delete act on the document at once, so they hold even if the dialog is then cancelled, and
 * each refills the list from the experiment's profiles. Only OK records a choice, in
 * m_chosenProfile.
 */
#include "QMVAnaDlgProfileSelect.h"

#include "QMVAnaDoc.h"
#include "experiment/QMVAnas.h"
#include "gui/QMGuiControls.h"

namespace {
constexpr UINT kTextNewProfileFirst = 14019;
constexpr UINT kTextNewProfileSecond = 14020;
}  // namespace

BEGIN_MESSAGE_MAP(QMVAnaDlgProfileSelect, CDialog)
ON_BN_CLICKED(QMVAnaDlgProfileSelect::IDC_NEW, &QMVAnaDlgProfileSelect::OnNewProfile)
ON_BN_CLICKED(QMVAnaDlgProfileSelect::IDC_DELETE, &QMVAnaDlgProfileSelect::OnDeleteProfile)
END_MESSAGE_MAP()

QMVAnaDlgProfileSelect::QMVAnaDlgProfileSelect(QMVAnaDoc* document)
    : QMVGuiDlgBase<CDialog>(IDD, nullptr), m_profiles(0), m_document(document)
{
}

QMVAnaDlgProfileSelect::~QMVAnaDlgProfileSelect() = default;

BOOL QMVAnaDlgProfileSelect::OnInitDialog()
{
    // The base call attaches the combo box through DoDataExchange before FillList uses it.
    QMVGuiDlgBase<CDialog>::OnInitDialog();
    FillList(-1);
    return TRUE;
}

void QMVAnaDlgProfileSelect::FillList(LONG select)
{
    m_profiles.ResetEntries();
    const QMVAnasServices& anas = *m_document->GetAnasServices();
    for (const auto& [handle, name] : anas.GetParameterProfilesInfo()) m_profiles.AddEntry(name.c_str(), handle);
    // With -1, the current parameter profile is selected.
    if (select == -1) select = anas.GetCurrentParameterProfileHandle();
    m_profiles.SelectValue(select);
}

void QMVAnaDlgProfileSelect::OnNewProfile()
{
    const std::string name =
        Gui::InputBox(kTextNewProfileFirst, kTextNewProfileSecond, std::string(), Gui::g_ptInputBoxInvalid);
    // An empty name creates nothing.
    if (name.empty()) return;
    // The new profile's handle selects it in the refilled list. A handle of -1 falls back to
    // selecting the current profile.
    FillList(m_document->NewParameterProfile(name));
}

void QMVAnaDlgProfileSelect::OnDeleteProfile()
{
    const int index = m_profiles.GetCurSel();
    // With nothing selected, nothing is deleted.
    if (index == CB_ERR) return;
    m_document->DeleteParameterProfile(m_profiles.GetItemValue(index));
    // The deleted profile is gone, so the refill selects the current profile.
    FillList(-1);
}

void QMVAnaDlgProfileSelect::DoDataExchange(CDataExchange* pDX)
{
    DDX_Control(pDX, IDC_PROFILES, m_profiles);
    if (!pDX->m_bSaveAndValidate) return;
    const int index = m_profiles.GetCurSel();
    // Nothing selected gives -1.
    m_chosenProfile = index == CB_ERR ? -1 : m_profiles.GetItemValue(index);
}
