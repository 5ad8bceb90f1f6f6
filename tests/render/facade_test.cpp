// The filter facade: its process-wide instance and colour hook, applying and loading settings
// (references to stored files, packed maps, hook order), the parameters to save, setting texts,
// and its folders.

#include "render/color/JzColor.h"
#include "render/filter/Brushfold.h"
#include "render/filter/GeneralFilter.h"
#include "render/parameters/ParameterIds.h"
#include "render/parameters/ProductParameters.h"
#include "render/settings/SettingFileXml.h"
#include "tests/support/FakeHostAdapter.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TestApplication.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

using namespace ParamId;

namespace
{

// Builds a map with one entry from language code to text, the form in which SEls, SElc and SEld
// hold their translations.
QVariantMap Languages(QString const& locale, QString const& text)
{
    QVariantMap map;
    map.insert(locale, text);
    return map;
}

/// The product's filter with its four setting hooks recorded.
class RecordingFilter : public Brushfold
{
public:
    struct Call
    {
        QString hook;
        QVariant value;
        int mode;
    };
    // Kept in order of arrival, since the tests check the sequence of the hooks as well as their
    // values. Tests that apply several settings clear it between rows.
    std::vector<Call> calls;

    // The overrides record the call and do not pass it on to Brushfold, so the product's own
    // reaction to a changed setting does not run in these tests.
    void OnSettingCategoryChanged(QString const& category, int mode) override
    {
        calls.push_back({"category", category, mode});
    }
    void OnSettingNameChanged(QString const& name, int mode) override
    {
        calls.push_back({"name", name, mode});
    }
    void OnSettingModifiedChanged(bool modified, int mode) override
    {
        calls.push_back({"modified", modified, mode});
    }
    void OnUserSettingChanged(bool isUser, int mode) override { calls.push_back({"user", isUser, mode}); }

    QStringList Hooks() const
    {
        QStringList names;
        for (auto const& c : calls)
            names << c.hook;
        return names;
    }
};

class FacadeTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        testapp::EnsureApplication();
        // Fixes the language, so the "en-us" entries written by the tests are the ones picked,
        // whatever the locale of the machine.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    void SetUp() override
    {
        ASSERT_TRUE(root_.isValid());
        factory_ = root_.filePath("factory");
        userRoot_ = root_.filePath("user");
        QDir().mkpath(factory_);
        // qgetenv gives a null array when the variable is unset and an empty one when it is set to
        // nothing. TearDown relies on that difference.
        previousAppData_ = qgetenv("BRUSHFOLD_APP_DATA");
        qputenv("BRUSHFOLD_APP_DATA", QFile::encodeName(factory_));
        // Cleared before the user folder is stored, since clearing afterwards would remove that
        // entry and the facade would look outside the temporary folder.
        testapp::ClearSettings();
        QSettings().setValue("User Folder", userRoot_);

        interface_ = CreateGeneralFilter(&host_, 0);
        ASSERT_NE(interface_, nullptr);
        // Create returns the abstract interface; the process-wide pointer gives access to the same
        // facade's members, such as its filter and current parameters.
        facade_ = GeneralFilterInstance;
        ASSERT_NE(facade_, nullptr);
        recorder_ = std::make_shared<RecordingFilter>();
        // Swapped in after creation, so the recorder starts empty and sees only what a test
        // triggers. The shared pointer in the fixture keeps it readable for the checks.
        facade_->filter = recorder_;
    }

    void TearDown() override
    {
        // A test that has destroyed the facade itself sets interface_ to null, which this call
        // accepts. The facade goes before the fixture's members, so the adapter it points to is
        // still alive.
        DestroyGeneralFilter(interface_);
        testapp::ClearSettings();
        if (previousAppData_.isNull())
            qunsetenv("BRUSHFOLD_APP_DATA");
        else
            qputenv("BRUSHFOLD_APP_DATA", previousAppData_);
    }

    // The product folder is a literal here and not a call to ProductSubfolder, so a change in that
    // function makes the tests fail instead of moving along with it.
    QString UserSettingsRoot() const { return userRoot_ + "/Quillmoor/Brushfold 4"; }

    /// Writes a stored setting of the medium with the seed, named in English.
    static void WriteSetting(QString const& path, QString const& category, QString const& name, int seed)
    {
        ParameterMap map;
        // The defaults go in first, because the inserts below have to override them.
        SetDefaultParameters(map);
        // Differs from the default medium FiOP, so a test can tell from FiMO whether a file was
        // really read. The seed does the same job between files.
        map.insert(FiMO, FiWA);
        map.insert(RndS, seed);
        map.insert(SEls, Languages("en-us", name));
        map.insert(SElc, Languages("en-us", category));
        // An ASSERT in a helper leaves only the helper. The calling test continues and then fails
        // on the setting it cannot load.
        ASSERT_TRUE(SettingFileXml::WriteToFile(path, map, "Brushfold")) << path.toStdString();
    }

    QTemporaryDir root_;
    QString factory_;
    QString userRoot_;
    QByteArray previousAppData_;
    // The facade stores this object's address and does not own it, so it has to live until
    // TearDown has destroyed the facade.
    testhost::FakeHostAdapter host_;
    IGeneralFilter* interface_ = nullptr;
    GeneralFilter* facade_ = nullptr;
    std::shared_ptr<RecordingFilter> recorder_;
};

TEST_F(FacadeTest, InstanceAndColourHookLiveAsLongAsTheFacade)
{
    EXPECT_EQ(GeneralFilterInstance, facade_);
    EXPECT_EQ(facade_->hostAdapter, &host_);
    EXPECT_EQ(GetIntParameter(facade_->currentParameters, FiMO), FiOP)
        << "starts from the registered defaults";
    EXPECT_TRUE(facade_->currentParameters.contains(NLnl));

    int16_t const in[4] = {10, 20, 30, -1};
    int16_t out[4];
    JzColor::Convert(0, in, 2, out);
    // The counter shows that the conversion went through the adapter and that the whole array took
    // a single call.
    EXPECT_EQ(host_.convertCalls.load(), 1);
    int16_t const expected[4] = {2011, 2021, 2031, 2000}; // -1 travels as 65535, + 2001 wraps to 2000
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(out[i], expected[i]) << "component " << i;

    // The filter lives on while someone shares it.
    std::shared_ptr<Filter> shared = facade_->filter;
    DestroyGeneralFilter(interface_);
    // Keeps TearDown from destroying the same facade a second time.
    interface_ = nullptr;
    EXPECT_EQ(GeneralFilterInstance, nullptr);
    EXPECT_EQ(JzColorConversionHook, nullptr) << "a destroyed facade's adapter must not be reached";
    JzColor::Convert(0, in, 2, out);
    // With the hook gone the call still returns normally, and the adapter's counter stays at 1.
    EXPECT_EQ(host_.convertCalls.load(), 1);
    // The test's own shared pointer is what keeps the filter usable here, after the facade that
    // held it is gone.
    EXPECT_EQ(shared->GetFilterName(), "Brushfold");

    DestroyGeneralFilter(nullptr);
}

// A second facade takes over the instance pointer and the colour hook. Destroying the older one
// afterwards must leave both alone, so a facade may clear them only while they are still its own.
TEST_F(FacadeTest, OnlyTheCurrentFacadeClearsTheProcessWideState)
{
    testhost::FakeHostAdapter second;
    IGeneralFilter* other = CreateGeneralFilter(&second, 0);
    ASSERT_NE(other, nullptr);
    GeneralFilter* otherFacade = GeneralFilterInstance;
    EXPECT_NE(otherFacade, facade_);

    DestroyGeneralFilter(interface_); // the older one
    interface_ = nullptr;
    EXPECT_EQ(GeneralFilterInstance, otherFacade);
    int16_t const in[4] = {1, 2, 3, 4};
    int16_t out[4];
    JzColor::Convert(0, in, 1, out);
    // The answer comes from the second adapter, which shows that the hook still belongs to the
    // newer facade.
    EXPECT_EQ(second.convertCalls.load(), 1);

    DestroyGeneralFilter(other);
    EXPECT_EQ(GeneralFilterInstance, nullptr);
    EXPECT_EQ(JzColorConversionHook, nullptr);
}

TEST_F(FacadeTest, FourEntryReferenceReadsTheStoredSetting)
{
    // The file name is the category, two underscores and the name. The two seeds, 77 and 88, tell
    // which file was read.
    WriteSetting(factory_ + "/Brushfold/Portraits__Soft.f1s", "Portraits", "Soft", 77);
    WriteSetting(UserSettingsRoot() + "/Brushfold/Mine__Sharp.f1s", "Mine", "Sharp", 88);

    struct Row
    {
        char const* description;
        ParameterMap reference;
        int seed;
        bool user;
    };
    // A reference is a map with exactly the four entries category, name, user flag and modified
    // mark. The user flag chooses the root: false looks in the factory folder, true in the user
    // folder.
    Row const rows[] = {
        {"factory setting", {{SEca, "Portraits"}, {SEna, "Soft"}, {SEus, false}, {SEmo, true}}, 77, false},
        {"user setting", {{SEca, "Mine"}, {SEna, "Sharp"}, {SEus, true}, {SEmo, false}}, 88, true},
    };
    for (auto const& row : rows)
    {
        SCOPED_TRACE(row.description);
        // Without this the second row would find the four calls of the first still at the front of
        // the list.
        recorder_->calls.clear();
        ASSERT_EQ(facade_->ApplySetting(row.reference), 0);
        ParameterMap const& current = facade_->currentParameters;
        EXPECT_EQ(GetIntParameter(current, RndS), row.seed);
        EXPECT_EQ(GetIntParameter(current, FiMO), FiWA);
        EXPECT_EQ(GetBoolParameter(current, SEus), row.user) << "the reference's user flag is kept";
        EXPECT_EQ(current.value(SEmo), row.reference.value(SEmo)) << "the reference's modified mark is kept";
        // The sequence is fixed and independent of the order in which the entries were written
        // above, where the modified mark comes last.
        EXPECT_EQ(recorder_->Hooks(), (QStringList{"category", "modified", "name", "user"}));
        // The mode is the medium that came out of the file, not the FiOP the facade starts with.
        for (auto const& call : recorder_->calls)
            EXPECT_EQ(call.mode, FiWA) << call.hook.toStdString();
    }
}

TEST_F(FacadeTest, FiveEntriesAreAppliedDirectly)
{
    WriteSetting(factory_ + "/Brushfold/Portraits__Soft.f1s", "Portraits", "Soft", 77);
    // One entry more than a reference, so the map counts as a full setting. The stored file with
    // seed 77 matches the same category and name and would be seen at once if it were read.
    ParameterMap const five{{SEca, "Portraits"}, {SEna, "Soft"}, {SEus, false}, {SEmo, true}, {RndS, 5}};
    ASSERT_EQ(facade_->ApplySetting(five), 0);
    EXPECT_EQ(GetIntParameter(facade_->currentParameters, RndS), 5) << "no file was read";
    EXPECT_EQ(GetIntParameter(facade_->currentParameters, FiMO), FiOP);
    EXPECT_EQ(GetStringParameter(facade_->currentParameters, SEna), "Soft");
}

TEST_F(FacadeTest, UnreadableReferencesChangeNothing)
{
    // A valid setting outside the settings folders, where a category with ".." would point.
    WriteSetting(root_.filePath("Escaped__Soft.f1s"), "Escaped", "Soft", 99);
    WriteSetting(factory_ + "/Brushfold/Sub/Inner__Soft.f1s", "Inner", "Soft", 98);
    // Lets the name below resolve through x__/.. to the outside file.
    QDir().mkpath(factory_ + "/Brushfold/x__");
    struct Row
    {
        char const* description;
        QString category;
        QString name;
    };
    // Joined as plain paths, three of these rows would reach an existing file. From the Brushfold
    // folder, "../../Escaped__Soft.f1s" leads to the root; "x__/../../../Escaped__Soft.f1s" enters
    // x__, leaves it and climbs twice more to the same file; "Sub/Inner__Soft.f1s" is the file in
    // the sub-folder. So -1 shows that the slashes are not followed.
    Row const rows[] = {
        {"missing file", "Portraits", "Nothing"},
        {"category climbing out of the settings folder", "../../Escaped", "Soft"},
        {"name climbing out of the settings folder", "x", "/../../../Escaped__Soft"},
        {"category naming a sub-folder", "Sub/Inner", "Soft"},
    };
    ParameterMap const before = facade_->currentParameters;
    for (auto const& row : rows)
    {
        SCOPED_TRACE(row.description);
        ParameterMap const reference{{SEca, row.category}, {SEna, row.name}, {SEus, false}, {SEmo, true}};
        int emitted = 0;
        auto connection = QObject::connect(facade_, &GeneralFilter::newSettingLoaded, [&] { ++emitted; });
        EXPECT_EQ(facade_->LoadSetting(reference), -1);
        // The lambda refers to a counter that ends with this loop pass, so the connection must not
        // outlive it.
        QObject::disconnect(connection);
        EXPECT_EQ(emitted, 0);
        EXPECT_EQ(facade_->currentParameters, before);
        // The recorder is not cleared between the rows: none of them may call a hook, so one stray
        // call fails this row and the later ones.
        EXPECT_TRUE(recorder_->calls.empty());
    }
}

TEST_F(FacadeTest, ApplyingKeepsAbsentIdsAndUnpacksMapTexts)
{
    // Neither of these ids occurs in the settings applied below, so both values must still be
    // there at the end.
    facade_->currentParameters.insert(RndS, 1234);
    facade_->currentParameters.insert(SEld, Languages("en-us", "kept"));
    struct Row
    {
        char const* description;
        QString packed;
        QVariantMap expected;
    };
    QVariantMap twoEntries = Languages("en-us", "Soft");
    twoEntries.insert("de-de", "Weich");
    QVariantMap typed;
    typed.insert("n", 5);
    typed.insert("unknown type", QVariant());
    QVariantMap emptyKey;
    emptyKey.insert("", QVariant());
    // The text is split at the exact separator, one blank on each side, and read in groups of
    // three: key, type name, value. "a -=-b -=- QString" splits into "a -=-b" and "QString", which
    // is too few for a triple, so nothing is stored. A type name that isn't known keeps its key,
    // with an invalid value.
    Row const rows[] = {
        {"one triple", "en-us -=- QString -=- Soft", Languages("en-us", "Soft")},
        {"fewer than three fields", "en-us -=- QString", QVariantMap()},
        {"two triples", "en-us -=- QString -=- Soft -=- de-de -=- QString -=- Weich", twoEntries},
        {"a later triple replaces an earlier one", "en-us -=- QString -=- A -=- en-us -=- QString -=- B",
         Languages("en-us", "B")},
        {"an incomplete last triple is dropped", "en-us -=- QString -=- Soft -=- de-de -=- QString",
         Languages("en-us", "Soft")},
        {"typed values and unknown type names", "n -=- int -=- 5 -=- unknown type -=- NoSuchType -=- 7",
         typed},
        {"empty fields count", " -=-  -=- ", emptyKey},
        {"separator is case-sensitive and exact", "a -=-b -=- QString", QVariantMap()},
    };
    for (auto const& row : rows)
    {
        SCOPED_TRACE(row.description);
        recorder_->calls.clear();
        ASSERT_EQ(facade_->ApplySetting(ParameterMap{{SEls, row.packed}, {SEna, "Soft"}}), 0);
        QVariant const stored = facade_->currentParameters.value(SEls);
        EXPECT_EQ(stored.userType(), QMetaType::QVariantMap);
        QVariantMap const map = stored.toMap();
        EXPECT_EQ(map.keys(), row.expected.keys());
        for (auto it = row.expected.cbegin(); it != row.expected.cend(); ++it)
        {
            EXPECT_EQ(map.value(it.key()), it.value()) << it.key().toStdString();
            // Checked apart from the value, because comparing two QVariants may convert between
            // types. It makes sure "5" was stored as an int and not left as text.
            EXPECT_EQ(map.value(it.key()).userType(), it.value().userType()) << it.key().toStdString();
        }
        // The setting has two entries, but only the name has a hook, so one call is expected.
        EXPECT_EQ(recorder_->Hooks(), QStringList{"name"}) << "no hook for a packed map";
        EXPECT_EQ(recorder_->calls.front().mode, 0) << "a setting without a medium calls its hooks with 0";
    }
    EXPECT_EQ(GetIntParameter(facade_->currentParameters, RndS), 1234);
    EXPECT_EQ(GetMapParameter(facade_->currentParameters, SEld), Languages("en-us", "kept"));

    // A text under an id that is not a map stays a text.
    ASSERT_EQ(facade_->ApplySetting(ParameterMap{{SEna, "a -=- QString -=- b"}}), 0);
    EXPECT_EQ(facade_->currentParameters.value(SEna), QVariant("a -=- QString -=- b"));
}

TEST_F(FacadeTest, LoadSettingSignalsSuccessOnly)
{
    int emitted = 0;
    QObject::connect(facade_, &GeneralFilter::newSettingLoaded, [&] { ++emitted; });
    // A map with a single entry is not a reference, so it is applied directly and succeeds without
    // a file.
    EXPECT_EQ(interface_->LoadSetting(ParameterMap{{RndS, 3}}), 0);
    EXPECT_EQ(emitted, 1);
    // This one has the four entries of a reference and no matching file, so it fails, and the
    // counter below stays at 1.
    EXPECT_EQ(
        interface_->LoadSetting(ParameterMap{{SEca, "No"}, {SEna, "File"}, {SEus, true}, {SEmo, false}}), -1);
    EXPECT_EQ(emitted, 1);
}

TEST_F(FacadeTest, LoadNamedSettingUsesTheEscapedFileName)
{
    WriteSetting(factory_ + "/Brushfold/Portraits__a-5-b.f1s", "Portraits", "a/b", 41);
    WriteSetting(UserSettingsRoot() + "/Brushfold/x_y.f1s", "", "x  y", 42);
    int emitted = 0;
    QObject::connect(facade_, &GeneralFilter::newSettingLoaded, [&] { ++emitted; });

    // The first argument chooses the factory folder when true and the user folder when false. The
    // name is trimmed and escaped before the lookup, so " a/b " finds "Portraits__a-5-b.f1s".
    EXPECT_EQ(interface_->LoadNamedSetting(true, "Portraits", " a/b "), 0);
    EXPECT_EQ(GetIntParameter(facade_->currentParameters, RndS), 41);
    // The name comes from the file's contents and has its slash back; it is not derived from the
    // file name.
    EXPECT_EQ(GetStringParameter(facade_->currentParameters, SEna), "a/b");
    EXPECT_EQ(interface_->LoadNamedSetting(false, "", "x  y"), 0);
    EXPECT_EQ(GetIntParameter(facade_->currentParameters, RndS), 42);
    EXPECT_EQ(interface_->LoadNamedSetting(false, "Portraits", " a/b "), -1) << "not in the user folder";
    // Two loads succeeded, yet the signal stayed silent: it belongs to LoadSetting and not to
    // loading by name.
    EXPECT_EQ(emitted, 0);
}

TEST_F(FacadeTest, SettingFileNames)
{
    struct Row
    {
        char const* description;
        QString category;
        QString name;
        QString expected;
    };
    // Each unsafe character is replaced by its position in the list, between dashes: the backslash
    // is 1, the slash 5 and the apostrophe 10, hence "a/b" becomes "a-5-b". Changing that order
    // would change the names of files already stored.
    Row const rows[] = {
        {"empty category, slash and blanks around", "", " a/b ", "a-5-b.f1s"},
        {"two blanks become an underscore", "Cat", "x  y", "Cat__x_y.f1s"},
        {"every unsafe character", "", "\\:<>/|\"*?'", "-1--2--3--4--5--6--7--8--9--10-.f1s"},
        {"dots stay inside one name", "..", "..", "..__...f1s"},
    };
    for (auto const& row : rows)
    {
        SCOPED_TRACE(row.description);
        EXPECT_EQ(GeneralFilter::SettingFileName(row.category, row.name), row.expected);
    }
}

TEST_F(FacadeTest, ParametersToSave)
{
    // An id the product does not register. It separates the two cases below: dropped while a
    // medium is set, kept when there is none.
    int const stranger = FourCharId("Zzzz");
    facade_->currentParameters.insert(stranger, 1);
    facade_->currentParameters.insert(PSau, true);

    ParameterMap saved;
    interface_->GetParametersToSave(saved);
    EXPECT_EQ(GetIntParameter(saved, FiMO), FiOP);
    EXPECT_TRUE(saved.contains(RndS));
    EXPECT_TRUE(saved.contains(SEmo));
    EXPECT_FALSE(saved.contains(PSau)) << "oil paint does not save a pencil-sketch option";
    EXPECT_FALSE(saved.contains(SEna));
    EXPECT_FALSE(saved.contains(NLnl));
    EXPECT_FALSE(saved.contains(stranger));

    // Without a medium there is nothing to decide which option groups apply, so the pencil-sketch
    // option now passes. Ids such as SEna, which are not saved for a medium either, stay out.
    facade_->currentParameters.remove(FiMO);
    interface_->GetParametersToSave(saved);
    EXPECT_TRUE(saved.contains(PSau)) << "without a medium, everything saved at all stays";
    EXPECT_TRUE(saved.contains(RndS));
    EXPECT_TRUE(saved.contains(stranger)) << "the registry marks no group unsaved for it";
    EXPECT_FALSE(saved.contains(SEna));
    EXPECT_FALSE(saved.contains(Jzsf));
}

TEST_F(FacadeTest, ReadSettingTextReportsFailureAndKeepsTheMap)
{
    ParameterMap source;
    SetDefaultParameters(source);
    source.insert(RndS, 321);
    source.insert(SEls, Languages("en-us", "Soft"));
    QString xml;
    ASSERT_TRUE(SettingFileXml::WriteToString(xml, source));

    // Starts with an entry of its own, so the text is read into a map that already has contents.
    ParameterMap map{{BEsi, 3}};
    EXPECT_EQ(interface_->ReadSettingText(map, xml), 0);
    EXPECT_EQ(GetIntParameter(map, RndS), 321);
    // The English entry of SEls supplies the name, chosen by the locale set for the suite.
    EXPECT_EQ(GetStringParameter(map, SEna), "Soft");

    ParameterMap kept{{RndS, 5}, {SEna, "Mine"}};
    ParameterMap const before = kept;
    // The second text has a complete parameter but no closing tag, and the third is the first half
    // of a valid document. Both can yield values before the error shows, so nothing may reach the
    // caller's map until the whole text has been read.
    for (QString const& bad :
         {QString("not xml at all"), QString("<setting jzxml_version=\"1\"><param keyid=\"x\">1</param>"),
          xml.left(xml.size() / 2)})
    {
        SCOPED_TRACE(bad.left(40).toStdString());
        EXPECT_EQ(interface_->ReadSettingText(kept, bad), -1);
        EXPECT_EQ(kept, before);
    }
}

TEST_F(FacadeTest, QuestionsForwardedToTheFilter)
{
    EXPECT_EQ(interface_->GetFilterName(), "Brushfold");
    EXPECT_EQ(interface_->GetProductIdentifier(), "Brushfold 4 Quillmoor ");
    EXPECT_EQ(interface_->GetNewLayerMode(), 4);
    EXPECT_TRUE(interface_->QueryFlag2());
    EXPECT_TRUE(interface_->QueryFlag7());
    EXPECT_EQ(facade_->GetOutputImageSize(), QSize(640, 480));
    facade_->currentParameters.insert(SEca, "Portraits");
    facade_->currentParameters.insert(SEna, "Soft");
    facade_->currentParameters.insert(SEmo, false);
    // The title and the display name join the same three parts. The title uses " - "; the display
    // name puts a further blank on each side of the separator it is given, so " -- " appears with
    // two blanks before and after.
    EXPECT_EQ(interface_->GetCurrentSettingTitle(), "Brushfold 4 - Portraits - Soft");
    EXPECT_EQ(recorder_->GetCurrentSettingDisplayName(" -- "), "Brushfold 4  --  Portraits  --  Soft");
}

TEST_F(FacadeTest, SettingsFolders)
{
    EXPECT_EQ(interface_->GetFactorySettingsFolder(), QDir(factory_).absolutePath());
    // The variable is changed while the facade exists, and the next call already reflects it, so
    // the folder is looked up afresh each time. A folder that does not exist gives an empty
    // string, not its path.
    qputenv("BRUSHFOLD_APP_DATA", QFile::encodeName(root_.filePath("missing")));
    EXPECT_EQ(interface_->GetFactorySettingsFolder(), QString());

    EXPECT_EQ(GeneralFilter::ProductSubfolder(), "Quillmoor/Brushfold 4");
    // Creating the facade in SetUp has not made the folder; the call on the next line does.
    EXPECT_FALSE(QDir(UserSettingsRoot()).exists());
    EXPECT_EQ(interface_->GetUserSettingsFolder(), UserSettingsRoot());
    EXPECT_TRUE(QDir(UserSettingsRoot()).exists()) << "made on first use";
    // Asking again when the folder already exists has to give the same path.
    EXPECT_EQ(interface_->GetUserSettingsFolder(), UserSettingsRoot());

    // A root that cannot hold the folder gives the root itself.
    QString const file = root_.filePath("plain-file");
    {
        // The inner block closes the file before the path is used. Only its existence matters: a
        // folder can't be created below a plain file, which forces the fallback.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    EXPECT_EQ(GeneralFilter::MakeUserSettingsFolder(file), QFileInfo(file).absoluteFilePath());
}

} // namespace
