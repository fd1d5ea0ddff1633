// Rich error information: the error object of CreateErrorInfo, the per-thread slot, and _com_error.
#include <gtest/gtest.h>

#include <thread>

#include "test_objects.h"

using comtest::Bstr;
using comtest::CountedErrorInfo;

namespace {

// Every test starts and ends with an empty slot on its thread.
class ErrorInfoTest : public testing::Test {
protected:
    // Clearing the slot before each test keeps an error object left over from an earlier test on
    // this thread from being read back here, or from adding to the counts that the tests below
    // check.
    void SetUp() override { SetErrorInfo(0, nullptr); }
    // Clearing after each test drops the slot's reference, so no local CountedErrorInfo is still
    // referenced from the slot once it goes out of scope.
    void TearDown() override { SetErrorInfo(0, nullptr); }
};

using CreateErrorInfoTest = ErrorInfoTest;
using ThreadErrorInfo = ErrorInfoTest;
using ComError = ErrorInfoTest;

TEST_F(CreateErrorInfoTest, AnswersBothInterfacesWithOneIdentity)
{
    ICreateErrorInfo* create = nullptr;
    ASSERT_EQ(CreateErrorInfo(&create), S_OK);
    IErrorInfo* info = nullptr;
    ASSERT_EQ(create->QueryInterface(&info), S_OK);
    IUnknown* fromCreate = nullptr;
    IUnknown* fromInfo = nullptr;
    ASSERT_EQ(create->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&fromCreate)), S_OK);
    ASSERT_EQ(info->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&fromInfo)), S_OK);
    // Asking each interface for IUnknown must give one and the same pointer; that equality is how
    // the test shows that both interfaces belong to a single object.
    EXPECT_EQ(fromCreate, fromInfo);
    IDispatch* dispatch = nullptr;
    // A refused query must also write null to its out pointer, which the next line checks.
    EXPECT_EQ(info->QueryInterface(&dispatch), E_NOINTERFACE);
    EXPECT_EQ(dispatch, nullptr);
    // CreateErrorInfo and the three successful queries each left one reference, so four Releases
    // balance them.
    fromCreate->Release();
    fromInfo->Release();
    info->Release();
    create->Release();
}

TEST_F(CreateErrorInfoTest, ReadsBackWhatWasSet)
{
    ICreateErrorInfo* create = nullptr;
    ASSERT_EQ(CreateErrorInfo(&create), S_OK);
    const GUID guid = MakeGuid("0A23F351-0186-11D3-9033-00A0C9DAC8C2");
    OLECHAR source[] = u"Analysis.Plugin";
    OLECHAR description[] = u"The report cannot be opened";
    OLECHAR help[] = u"analysis.chm";
    create->SetGUID(guid);
    create->SetSource(source);
    create->SetDescription(description);
    create->SetHelpFile(help);
    // The setters' results go unchecked here; reading every value back below tests all five at
    // once.
    create->SetHelpContext(42);

    IErrorInfo* info = nullptr;
    ASSERT_EQ(create->QueryInterface(&info), S_OK);
    GUID readGuid{};
    DWORD context = 0;
    // Each getter writes a newly allocated BSTR into the b member of one of these holders.
    Bstr readSource, readDescription, readHelp;
    ASSERT_EQ(info->GetGUID(&readGuid), S_OK);
    ASSERT_EQ(info->GetSource(&readSource.b), S_OK);
    ASSERT_EQ(info->GetDescription(&readDescription.b), S_OK);
    ASSERT_EQ(info->GetHelpFile(&readHelp.b), S_OK);
    ASSERT_EQ(info->GetHelpContext(&context), S_OK);
    EXPECT_EQ(readGuid, guid);
    EXPECT_EQ(readSource.str(), u"Analysis.Plugin");
    EXPECT_EQ(readDescription.str(), u"The report cannot be opened");
    EXPECT_EQ(readHelp.str(), u"analysis.chm");
    EXPECT_EQ(context, 42u);
    info->Release();
    create->Release();
}

TEST_F(CreateErrorInfoTest, UnsetTextsReadAsEmpty)
{
    ICreateErrorInfo* create = nullptr;
    ASSERT_EQ(CreateErrorInfo(&create), S_OK);
    IErrorInfo* info = nullptr;
    ASSERT_EQ(create->QueryInterface(&info), S_OK);
    Bstr description;
    ASSERT_EQ(info->GetDescription(&description.b), S_OK);
    EXPECT_EQ(description.str(), u"");
    // The GUID starts as IID_IUnknown, so finding GUID_NULL afterwards shows that GetGUID wrote it
    // rather than leaving it unchanged.
    GUID guid = IID_IUnknown;
    ASSERT_EQ(info->GetGUID(&guid), S_OK);
    EXPECT_EQ(guid, GUID_NULL);
    info->Release();
    create->Release();
}

TEST_F(ThreadErrorInfo, GetHandsOverTheObjectAndEmptiesTheSlot)
{
    CountedErrorInfo error;
    ASSERT_EQ(SetErrorInfo(0, &error), S_OK);
    // Two references: the object's starting one and the one the slot took in SetErrorInfo.
    EXPECT_EQ(error.refs(), 2u);

    IErrorInfo* taken = nullptr;
    ASSERT_EQ(GetErrorInfo(0, &taken), S_OK);
    EXPECT_EQ(taken, &error);
    EXPECT_EQ(error.refs(), 2u);  // the slot's reference is now the caller's
    // Releasing the handed-over reference brings the count back to the object's starting 1.
    taken->Release();

    // The pointer starts non-null, so the null after the S_FALSE result shows that the call wrote
    // it.
    IErrorInfo* again = &error;
    EXPECT_EQ(GetErrorInfo(0, &again), S_FALSE);
    EXPECT_EQ(again, nullptr);
}

TEST_F(ThreadErrorInfo, EmptySlotGivesFalseAndNull)
{
    // A non-null value that is never dereferenced; the empty slot must overwrite it with null.
    IErrorInfo* info = reinterpret_cast<IErrorInfo*>(1);
    EXPECT_EQ(GetErrorInfo(0, &info), S_FALSE);
    EXPECT_EQ(info, nullptr);
    // A null out pointer is an argument error, not the S_FALSE of an empty slot.
    EXPECT_EQ(GetErrorInfo(0, nullptr), E_INVALIDARG);
}

TEST_F(ThreadErrorInfo, SetReplacesAndClears)
{
    CountedErrorInfo first, second;
    SetErrorInfo(0, &first);
    SetErrorInfo(0, &second);
    // Replacing the object released the first one's slot reference, leaving it at its starting 1,
    // while the second now holds the slot's reference.
    EXPECT_EQ(first.refs(), 1u);
    EXPECT_EQ(second.refs(), 2u);
    SetErrorInfo(0, nullptr);
    EXPECT_EQ(second.refs(), 1u);
}

TEST_F(ThreadErrorInfo, OneThreadsErrorIsNotSeenByAnother)
{
    CountedErrorInfo mine, theirs;
    SetErrorInfo(0, &mine);
    HRESULT seenThere = E_FAIL;
    IErrorInfo* keptThere = nullptr;
    // The lambda runs on a thread with its own slot, which starts out empty even though this
    // thread's slot holds mine.
    std::thread other([&] {
        IErrorInfo* info = nullptr;
        seenThere = GetErrorInfo(0, &info);
        SetErrorInfo(0, &theirs);
        // Taking theirs back out leaves the other thread's slot empty when it ends; the Release
        // below balances that reference.
        GetErrorInfo(0, &keptThere);
    });
    other.join();
    EXPECT_EQ(seenThere, S_FALSE);
    EXPECT_EQ(keptThere, &theirs);
    keptThere->Release();

    IErrorInfo* info = nullptr;
    // This thread's slot still holds mine after the other thread set its own.
    ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
    EXPECT_EQ(info, &mine);
    info->Release();
}

TEST_F(ThreadErrorInfo, AThreadsErrorIsReleasedWhenTheThreadEnds)
{
    CountedErrorInfo error;
    // The thread sets its slot and ends at once; a count of 1 after the join shows that the slot's
    // reference was dropped when the thread exited.
    std::thread([&] { SetErrorInfo(0, &error); }).join();
    EXPECT_EQ(error.refs(), 1u);
}

// ---- _com_error ----

TEST_F(ComError, MessagesOfKnownAndUnknownResults)
{
    // Known results map to fixed messages; any other result gives "Unknown error" followed by
    // eight upper-case hexadecimal digits, with leading zeros, as the 0x00000123 case shows.
    EXPECT_EQ(std::u16string(_com_error(E_FAIL).ErrorMessage()), u"Unspecified error");
    EXPECT_EQ(std::u16string(_com_error(E_NOINTERFACE).ErrorMessage()), u"No such interface supported");
    EXPECT_EQ(std::u16string(_com_error(E_POINTER).ErrorMessage()), u"Invalid pointer");
    EXPECT_EQ(std::u16string(_com_error(REGDB_E_CLASSNOTREG).ErrorMessage()), u"Class not registered");
    EXPECT_EQ(std::u16string(_com_error(static_cast<HRESULT>(0x80042A37)).ErrorMessage()),
              u"Unknown error 0x80042A37");
    EXPECT_EQ(std::u16string(_com_error(static_cast<HRESULT>(0x00000123)).ErrorMessage()),
              u"Unknown error 0x00000123");
}

TEST_F(ComError, KeepsItsResult)
{
    EXPECT_EQ(_com_error(E_FAIL).Error(), E_FAIL);
    EXPECT_EQ(_com_error(static_cast<HRESULT>(0x80042A37)).Error(), static_cast<HRESULT>(0x80042A37));
}

TEST_F(ComError, TakesOverTheReferenceUnlessToldToAddOne)
{
    CountedErrorInfo error;
    error.AddRef();  // the reference that the first _com_error takes over
    {
        // The two-argument form takes over the reference added above, so the count stays at 2.
        _com_error takes(E_FAIL, &error);
        EXPECT_EQ(error.refs(), 2u);
        // Passing true makes this one add a reference of its own: 3.
        _com_error adds(E_FAIL, &error, true);
        EXPECT_EQ(error.refs(), 3u);
    }
    // Each destructor released one reference, which leaves the object's starting 1.
    EXPECT_EQ(error.refs(), 1u);
}

TEST_F(ComError, CopiesKeepTheirOwnReference)
{
    CountedErrorInfo error, other;
    {
        // The original adds its own reference: 2.
        _com_error original(E_FAIL, &error, true);
        {
            // The copy constructor adds another: 3.
            _com_error copy(original);
            EXPECT_EQ(error.refs(), 3u);
            _com_error assigned(E_POINTER, &other, true);
            // Assignment releases other back to 1, adds one to error (4) and takes over the copy's
            // result.
            assigned = copy;
            EXPECT_EQ(other.refs(), 1u);
            EXPECT_EQ(error.refs(), 4u);
            EXPECT_EQ(assigned.Error(), E_FAIL);
            const _com_error& same = assigned;
            // Assigning an object to itself must neither add nor drop a reference, so the count
            // stays at 4.
            assigned = same;
            EXPECT_EQ(error.refs(), 4u);
        }
        // Destroying copy and assigned took away two references: 4 - 2 = 2.
        EXPECT_EQ(error.refs(), 2u);
    }
    EXPECT_EQ(error.refs(), 1u);
}

TEST_F(ComError, ErrorInfoGivesANewReferenceToTheErrorObject)
{
    CountedErrorInfo error;
    _com_error with(E_FAIL, &error, true);
    // The result is a new reference: the starting 1, plus the _com_error's own, plus this one,
    // makes 3, and the caller releases it.
    IErrorInfo* info = with.ErrorInfo();
    EXPECT_EQ(info, &error);
    EXPECT_EQ(error.refs(), 3u);
    info->Release();

    _com_error without(E_FAIL);
    EXPECT_EQ(without.ErrorInfo(), nullptr);
}

TEST_F(ComError, IssueErrorThrowsWithoutTakingTheThreadsErrorObject)
{
    CountedErrorInfo error;
    SetErrorInfo(0, &error);
    try {
        // The thrown _com_error carries no error object, and the slot's object can still be read
        // afterwards, so the throw neither read nor emptied the slot.
        _com_issue_error(E_ACCESSDENIED);
        FAIL() << "nothing thrown";
    } catch (const _com_error& e) {
        EXPECT_EQ(e.Error(), E_ACCESSDENIED);
        EXPECT_EQ(e.ErrorInfo(), nullptr);
    }
    IErrorInfo* info = nullptr;
    ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
    EXPECT_EQ(info, &error);
    info->Release();
}

}  // namespace
