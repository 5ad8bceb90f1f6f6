/*
 * Checks how render settings travel between a parameter map and their XML document, and how the
 * files that hold them are named and located. Tests that touch files or the registry share a
 * fixture that registers this test's own ids, gives each test a fresh temporary folder and pins
 * the default locale, because the readers pick a setting's name by language. Writer tests compare
 * with a complete expected document and read it back, while reader tests assemble small documents
 * by hand. After a failed read the caller's map is either emptied or left with what it had or
 * gained, and the tests fix which outcome belongs to which failure. The naming, path and tooltip
 * tests work on plain strings without the fixture.
 */
#include "render/parameters/CommonParameters.h"
#include "render/parameters/ParameterIds.h"
#include "render/parameters/ParameterRegistry.h"
#include "render/parameters/ProductParameters.h"
#include "render/settings/SettingFileXml.h"
#include "render/settings/SettingPaths.h"
#include "render/settings/SettingsManager.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <gtest/gtest.h>
#include <random>
#include <sys/stat.h>

namespace
{

using namespace ParamId;

// Ids of this test only, registered for every medium so that a map with 'FiMO' saves them.
constexpr int TSbo = FourCharId("TSbo");
constexpr int TSdb = FourCharId("TSdb");
// The four letters are packed into one int, the first in the highest byte: "TSin" is 0x5453696E,
// or 1414752622, which is the decimal key id that ExpectedDocument spells out. Renaming an id here
// therefore means changing that text too.
constexpr int TSin = FourCharId("TSin");
constexpr int TSst = FourCharId("TSst");
constexpr int TSun = FourCharId("TSun"); // registered, but not saved
constexpr int TSzz = FourCharId("TSzz"); // never registered

// Decodes explicitly, so that literals with letters such as "ä" do not depend on the local
// encoding: "Porträt" is eight bytes in UTF-8 but seven characters in the QString.
QString Utf8(char const* text)
{
    return QString::fromUtf8(text);
}

// A file that cannot be opened yields an empty array, so a comparison with expected bytes fails in
// the calling test rather than here.
QByteArray ReadBytes(QString const& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// The ASSERT macros return from the enclosing function, which is why this helper returns void. A
// failure ends only the helper; the calling test is marked as failed but runs on.
void WriteBytes(QString const& path, QByteArray const& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Tests that write files, need registered ids or depend on the default locale belong in this
// fixture. GoogleTest builds a new object for each test, so files left by one test are not seen by
// the next.
class SettingFiles : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ParameterRegistry& registry = ParameterRegistry::Instance();
        // The registry is one object for the whole process, and the suite set-up can run again,
        // for instance under --gtest_repeat. The presence of 'FiMO' stands for the whole block, so
        // ids are not registered twice.
        if (!registry.Entries().contains(FiMO))
        {
            RegisterProductParameters(registry);
            RegisterCommonParameters(4, false, registry);
            registry.Register(TSbo, QMetaType::Bool, false, QStringLiteral("Test Switch"), FMAF, true);
            registry.Register(TSdb, QMetaType::Double, 0.0, QStringLiteral("Test Real"), FMAF, true);
            registry.Register(TSin, QMetaType::Int, 0, QStringLiteral("Test Count"), FMAF, true);
            // Registered without a label, which is why ExpectedDocument has no comment line above
            // the element of this id, unlike those of TSbo and TSin.
            registry.Register(TSst, QMetaType::QString, QString(), QString(), FMAF, true);
            // The final false is the saved mark. It keeps this id out of the document both with a
            // medium in the map and without one.
            registry.Register(TSun, QMetaType::Int, 0, QStringLiteral("Test Unsaved"), FMAF, false);
        }
    }

    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        // A default-constructed QLocale is a copy of the current default, so this remembers what
        // TearDown has to put back. It must come before the setDefault call, or the pinned locale
        // would be restored instead.
        previousLocale_ = QLocale();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    // The default locale belongs to the process, so a test that changes it, as LanguageResolution
    // does, would otherwise influence the tests that run after it.
    void TearDown() override { QLocale::setDefault(previousLocale_); }

    QString Path(QString const& name) const { return dir_.filePath(name); }

    // A setting as the browser holds it: two languages, a medium, values of every kind, and
    // the bookkeeping flags that only the string form keeps.
    static ParameterMap SampleSetting()
    {
        // The tests rely on these exact values: ExpectedDocument spells them out, so an entry
        // added or changed here has to be matched there if the writer saves it.
        ParameterMap map;
        map.insert(SEls, QVariantMap{{QStringLiteral("en-us"), Utf8("Soft \"Portrait\" & more")},
                                     {QStringLiteral("de-de"), Utf8("Weiches Porträt")}});
        map.insert(SElc, QVariantMap{{QStringLiteral("en-us"), QStringLiteral("Portraits")},
                                     {QStringLiteral("de-de"), Utf8("Porträts")}});
        // Only English has a description. The German entry is still written, with desc="" in its
        // place, so the three language maps need not hold the same tags.
        map.insert(SEld, QVariantMap{{QStringLiteral("en-us"), QStringLiteral("Line one\nLine two")}});
        // This text must not reach a document. The writer leaves 'SEna' out, and the reader fills
        // it from the language that fits the locale, so after a round trip it holds the English
        // name.
        map.insert(SEna, QStringLiteral("ignored: the languages carry the names"));
        // With a medium in the map the writer asks the registry what is saved for that medium.
        // Removing this entry changes which ids are written, as
        // WriterSavesWhatTheRegistrySaysForTheMedium shows.
        map.insert(FiMO, FiOP);
        map.insert(SEmo, true);
        map.insert(SEus, true);
        map.insert(TSbo, true);
        map.insert(TSin, -42);
        map.insert(TSst, QStringLiteral("RGB: 1 2 3 "));
        map.insert(TSun, 5);
        map.insert(TSzz, 7); // unregistered ids are unsaved for every medium
        return map;
    }

    // The document that SampleSetting must produce, with or without the two bookkeeping flags.
    // Parameters appear in ascending order of their numeric id, so 'FiMO' (1181306191) precedes
    // the flags (1397...) and the test ids (1414...). Languages are sorted by tag, and "de-de" in
    // the map becomes "de_de" in the file. The line break in a description is written as &#10;,
    // since XML turns a bare line break in an attribute into a space.
    static QByteArray ExpectedDocument(bool withFlags)
    {
        QByteArray text =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<setting set=\"Brushfold 4\" filter=\"Brushfold\" jzxml_version=\"1\">\n"
            "    <languages>\n"
            "        <lang locale=\"de_de\" name=\"Weiches Porträt\" category=\"Porträts\" desc=\"\"/>\n"
            "        <lang locale=\"en_us\" name=\"Soft &quot;Portrait&quot; &amp; more\" "
            "category=\"Portraits\" "
            "desc=\"Line one&#10;Line two\"/>\n"
            "    </languages>\n"
            "    <parameters>\n"
            "        <!--Filter Mode (artistic media)-->\n"
            "        <param keyid=\"1181306191\">1181306704</param>\n";
        // The flags stand between the medium and the test ids because their numbers lie between
        // them; appended at the end, they would not match the writer's order.
        if (withFlags)
        {
            text += "        <!--Setting has been modified-->\n"
                    "        <param keyid=\"1397058927\">true</param>\n"
                    "        <!--Is a User Setting-->\n"
                    "        <param keyid=\"1397060979\">true</param>\n";
        }
        text += "        <!--Test Switch-->\n"
                "        <param keyid=\"1414750831\">true</param>\n"
                "        <!--Test Count-->\n"
                "        <param keyid=\"1414752622\">-42</param>\n"
                "        <param keyid=\"1414755188\">RGB: 1 2 3 </param>\n"
                "    </parameters>\n"
                "</setting>\n";
        return text;
    }

    // Removes the folder and its contents when the fixture object is destroyed, so the tests need
    // no clean-up of their own.
    QTemporaryDir dir_;
    QLocale previousLocale_;
};

TEST_F(SettingFiles, FileIsWrittenExactlyAndReadsBackByteForByte)
{
    QString const path = Path(QStringLiteral("Portraits__Soft.f1s"));
    ASSERT_TRUE(SettingFileXml::WriteToFile(path, SampleSetting(), QStringLiteral("Brushfold")));
    // Kept for the comparison at the end, where the map that was read is written again and has to
    // give the same bytes.
    QByteArray const written = ReadBytes(path);
    EXPECT_EQ(written.toStdString(), ExpectedDocument(false).toStdString());

    ParameterMap read;
    ASSERT_TRUE(SettingFileXml::ReadParametersFromFile(path, read));
    // The file form drops the two flags when writing, so they cannot come back even though
    // SampleSetting sets both to true.
    EXPECT_FALSE(read.contains(SEmo));
    EXPECT_FALSE(read.contains(SEus));
    EXPECT_EQ(read.value(TSin), QVariant(-42));
    EXPECT_EQ(read.value(TSbo), QVariant(true));
    EXPECT_EQ(read.value(TSst), QVariant(QStringLiteral("RGB: 1 2 3 ")));
    EXPECT_EQ(read.value(FiMO), QVariant(FiOP));
    // The pinned US English locale selects the "en-us" entry. The replaced text in SampleSetting's
    // 'SEna' and the German name must not show up here.
    EXPECT_EQ(read.value(SEna).toString(), Utf8("Soft \"Portrait\" & more"));
    EXPECT_EQ(read.value(SEde).toString(), QStringLiteral("Line one\nLine two"));
    EXPECT_EQ(GetMapParameter(read, SEls), GetMapParameter(SampleSetting(), SEls));

    QString const again = Path(QStringLiteral("again.f1s"));
    // A second write from the map just read shows that the reader loses nothing the writer emits:
    // sort order, empty German description, escaped characters and the blank at the end of the
    // TSst text all survive.
    ASSERT_TRUE(SettingFileXml::WriteToFile(again, read, QStringLiteral("Brushfold")));
    EXPECT_EQ(ReadBytes(again), written);
}

TEST_F(SettingFiles, StringFormKeepsTheBookkeepingFlags)
{
    QString xml;
    // No filter name is passed here, yet the expected header still reads filter="Brushfold", the
    // same as in the file form; only the two flags make the documents differ.
    ASSERT_TRUE(SettingFileXml::WriteToString(xml, SampleSetting()));
    EXPECT_EQ(xml.toUtf8().toStdString(), ExpectedDocument(true).toStdString());

    ParameterMap read;
    ASSERT_TRUE(SettingFileXml::ReadParametersFromString(xml, read));
    EXPECT_EQ(read.value(SEmo), QVariant(true));
    EXPECT_EQ(read.value(SEus), QVariant(true));
    QString again;
    SettingFileXml::WriteToString(again, read);
    // The flags have to survive the reader as well, otherwise this second string would lack their
    // four lines.
    EXPECT_EQ(again, xml);
}

TEST_F(SettingFiles, WriterSavesWhatTheRegistrySaysForTheMedium)
{
    // Without 'FiMO' the registry's plain saved mark decides: the unregistered id is written.
    ParameterMap map = SampleSetting();
    // SampleSetting itself is written with 'FiMO', where TSzz is left out. Taking the medium away
    // reverses the answer for TSzz but not for TSun, which is registered as unsaved.
    map.remove(FiMO);
    QString xml;
    SettingFileXml::WriteToString(xml, map);
    EXPECT_TRUE(xml.contains(QStringLiteral("keyid=\"%1\"").arg(TSzz)));
    EXPECT_FALSE(xml.contains(QStringLiteral("keyid=\"%1\"").arg(TSun)));
    EXPECT_FALSE(xml.contains(QStringLiteral("keyid=\"%1\"").arg(SEna)));

    // An empty value is an element without text; reading it back leaves the id out.
    map.insert(TSst, QString());
    QString const path = Path(QStringLiteral("empty.f1s"));
    ASSERT_TRUE(SettingFileXml::WriteToFile(path, map, QStringLiteral("Brushfold")));
    // The element is expected with separate start and end tags rather than as <param .../>, so the
    // way the writer closes an empty value is part of the fixed format.
    EXPECT_TRUE(ReadBytes(path).contains(QByteArray("<param keyid=\"1414755188\"></param>")));
    ParameterMap read;
    ASSERT_TRUE(SettingFileXml::ReadParametersFromFile(path, read));
    EXPECT_FALSE(read.contains(TSst));

    // Without languages the document is written but cannot be read back successfully.
    ParameterMap nameless;
    nameless.insert(TSin, 3);
    SettingFileXml::WriteToString(xml, nameless);
    EXPECT_TRUE(xml.contains(QStringLiteral("<languages/>")));
    ParameterMap back;
    EXPECT_FALSE(SettingFileXml::ReadParametersFromString(xml, back));
    // Failing for lack of a language differs from failing on malformed XML: the parameters already
    // read stay in the caller's map. A caller must look at the return value and not at whether the
    // map is empty.
    EXPECT_EQ(back.value(TSin), QVariant(3));
    QString name, category, description;
    EXPECT_FALSE(SettingFileXml::ReadInfoFromString(xml, QString(), name, category, description));
}

TEST_F(SettingFiles, WriterDropsCharactersThatXmlCannotCarry)
{
    ParameterMap map = SampleSetting();
    // Byte 7 is not allowed in XML 1.0, not even as a character reference, so it is dropped. A tab
    // is allowed, but a bare one in an attribute would be read as a space, so it returns intact
    // only if written as a reference.
    map.insert(SEls, QVariantMap{{QStringLiteral("en-us"), Utf8("Bell\x07 and tab\t")}});
    // The literal is split because "\x01b" would be read as the single hex escape 0x1B; apart, the
    // pieces give 'a', byte 1 and 'b'.
    map.insert(TSst, Utf8("a\x01"
                          "b"));
    QString const path = Path(QStringLiteral("controls.f1s"));
    ASSERT_TRUE(SettingFileXml::WriteToFile(path, map, QStringLiteral("Brushfold")));
    ParameterMap read;
    ASSERT_TRUE(SettingFileXml::ReadParametersFromFile(path, read));
    EXPECT_EQ(read.value(SEna).toString(), QStringLiteral("Bell and tab\t"));
    EXPECT_EQ(read.value(TSst).toString(), QStringLiteral("ab"));
}

TEST_F(SettingFiles, WriteToFileCreatesFoldersAndReportsWhatItCannotWrite)
{
    // None of the three folders exists yet, so success here depends on the writer creating the
    // whole chain before it opens the file.
    QString const nested = Path(QStringLiteral("a/b/c/setting.f1s"));
    EXPECT_TRUE(SettingFileXml::WriteToFile(nested, SampleSetting(), QStringLiteral("Brushfold")));
    EXPECT_TRUE(QFile::exists(nested));

    // A folder standing where the file should be cannot be written; the folder survives.
    QDir(dir_.path()).mkpath(QStringLiteral("taken.f1s"));
    EXPECT_FALSE(SettingFileXml::WriteToFile(Path(QStringLiteral("taken.f1s")), SampleSetting(),
                                             QStringLiteral("Brushfold")));
    EXPECT_TRUE(QFileInfo(Path(QStringLiteral("taken.f1s"))).isDir());

    // Below a plain file no folder can be made.
    WriteBytes(Path(QStringLiteral("plain")), "x");
    EXPECT_FALSE(SettingFileXml::WriteToFile(Path(QStringLiteral("plain/setting.f1s")), SampleSetting(),
                                             QStringLiteral("Brushfold")));
}

// Puts attributes and body between the tags as raw text, without escaping, so callers can pass
// malformed content on purpose. The two-argument form of arg() replaces both markers in one pass,
// so a percent sign and digit inside the attributes would not be taken for a marker.
QString Document(QString const& settingAttributes, QString const& body)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<setting %1>%2</setting>\n")
        .arg(settingAttributes, body);
}

// Attributes that pass all three header checks: version, product set and filter. The failing cases
// change or leave out one of them at a time.
QString const kOurs = QStringLiteral("set=\"Brushfold 4\" filter=\"Brushfold\" jzxml_version=\"1\"");
// The readers report failure when no named language is found, so test documents include this block
// unless the languages themselves are under test. Without it a case could fail for the wrong
// reason.
QString const kEnglish = QStringLiteral(
    "<languages><lang locale=\"en_us\" name=\"Name\" category=\"Cat\" desc=\"Desc\"/></languages>");

TEST_F(SettingFiles, HeaderReaderChecksVersionProductAndFilter)
{
    struct Case
    {
        char const* name;
        QString attributes;
        // An empty text means that the caller accepts a setting of whichever filter, as the "Tone"
        // case shows; a filled one has to match the document.
        QString expectedFilter;
        bool ok;
    };
    Case const cases[] = {
        {"our own setting", kOurs, QStringLiteral("Brushfold"), true},
        {"version written as 1.0",
         QStringLiteral("set=\"Brushfold 4\" filter=\"Brushfold\" jzxml_version=\"1.0\""),
         QStringLiteral("Brushfold"), true},
        {"version 2", QStringLiteral("set=\"Brushfold 4\" filter=\"Brushfold\" jzxml_version=\"2\""),
         QString(), false},
        {"empty version", QStringLiteral("set=\"Brushfold 4\" filter=\"Brushfold\" jzxml_version=\"\""),
         QString(), false},
        {"missing version", QStringLiteral("set=\"Brushfold 4\" filter=\"Brushfold\""), QString(), false},
        {"another product's set",
         QStringLiteral("set=\"Brushfold 3\" filter=\"Brushfold\" jzxml_version=\"1\""), QString(), false},
        {"set differs in letter case",
         QStringLiteral("set=\"brushfold 4\" filter=\"Brushfold\" jzxml_version=\"1\""), QString(), false},
        {"any filter when none is expected",
         QStringLiteral("set=\"Brushfold 4\" filter=\"Tone\" jzxml_version=\"1\""), QString(), true},
        {"another group's filter", QStringLiteral("set=\"Brushfold 4\" filter=\"Tone\" jzxml_version=\"1\""),
         QStringLiteral("Colors"), false},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The outputs start with a marker text, so that a value left alone can be told from one
        // that was cleared or read.
        QString name = QStringLiteral("old"), category = QStringLiteral("old"),
                description = QStringLiteral("old");
        bool const ok = SettingFileXml::ReadInfoFromString(Document(c.attributes, kEnglish), c.expectedFilter,
                                                           name, category, description);
        EXPECT_EQ(ok, c.ok);
        if (ok)
        {
            EXPECT_EQ(name, QStringLiteral("Name"));
            EXPECT_EQ(category, QStringLiteral("Cat"));
            EXPECT_EQ(description, QStringLiteral("Desc"));
        }
        else
        {
            // Depending on the check that fails, the outputs may be cleared or left alone, so the
            // loop accepts both. What must not happen is that the name of a refused document gets
            // through.
            EXPECT_TRUE(name.isEmpty() || name == QStringLiteral("old"));
            EXPECT_NE(name, QStringLiteral("Name"));
        }
    }

    // A set or filter mismatch clears name and category.
    QString name = QStringLiteral("old"), category = QStringLiteral("old"), description;
    EXPECT_FALSE(SettingFileXml::ReadInfoFromString(
        Document(QStringLiteral("set=\"Other\" filter=\"Brushfold\" jzxml_version=\"1\""), kEnglish),
        QString(), name, category, description));
    EXPECT_TRUE(name.isEmpty());
    EXPECT_TRUE(category.isEmpty());
}

TEST_F(SettingFiles, HeaderReaderReadsTheMediumOnlyWhenAsked)
{
    struct Case
    {
        char const* name;
        QString param;
        // Whether the read succeeds when a mode pointer is passed. Without one, these same
        // documents must all be accepted, since the loop reads each of them a second time with
        // nullptr.
        bool okWithMode;
        int mode;
    };
    // Medium text is read as a real number and cut toward zero, so 3.7 gives 3 and -2.5 gives -2.
    // The whole id 1181306191 guards the precision: at that size a single-precision float holds
    // only multiples of 128 and would return another number. A key id that is not a plain
    // non-negative number fails the read, whereas the text "x" of an unrelated id is not looked
    // at.
    Case const cases[] = {
        {"real medium text is truncated", QStringLiteral("<param keyid=\"1181306191\">3.7</param>"), true, 3},
        {"negative medium text", QStringLiteral("<param keyid=\"1181306191\">-2.5</param>"), true, -2},
        {"medium id written whole", QStringLiteral("<param keyid=\"1181306191\">1181306191</param>"), true,
         FiMO},
        {"empty medium element", QStringLiteral("<param keyid=\"1181306191\"/>"), false, 0},
        {"medium text that is no number", QStringLiteral("<param keyid=\"1181306191\">paint</param>"), false,
         0},
        {"medium beyond any int", QStringLiteral("<param keyid=\"1181306191\">1e300</param>"), false, 0},
        {"letters as key id", QStringLiteral("<param keyid=\"FiMO\">1</param>"), false, 0},
        {"negative key id", QStringLiteral("<param keyid=\"-5\">1</param>"), false, 0},
        {"other parameters are passed over", QStringLiteral("<param keyid=\"1414752622\">x</param>"), true,
         -1},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.name);
        QString const xml = Document(kOurs, kEnglish + QStringLiteral("<parameters>") + c.param +
                                                QStringLiteral("</parameters>"));
        QString name, category, description;
        // Starts at -1 so that an untouched value can be recognized; the case with another
        // parameter expects exactly this number back.
        int mode = -1;
        EXPECT_EQ(SettingFileXml::ReadInfoFromString(xml, QString(), name, category, description, &mode),
                  c.okWithMode);
        if (c.okWithMode)
        {
            EXPECT_EQ(mode, c.mode);
        }
        // With no mode wanted the parameters do not matter, so even a broken medium or key id
        // leaves the name, category and description readable.
        EXPECT_TRUE(SettingFileXml::ReadInfoFromString(xml, QString(), name, category, description, nullptr));
    }
}

TEST_F(SettingFiles, ParameterReaderTypesValuesByTheRegistry)
{
    struct Case
    {
        char const* name;
        int id;
        char const* text;
        QVariant expected; // invalid: the id stays out of the map
    };
    // The registered type decides how a text is read. A number that does not fit an int, such as
    // 1e12, leaves the id out, while 99999 fits an int and is only brought down to the seed's
    // upper limit of 9999. In the same way medium 3 is a proper number but no known medium, so it
    // is replaced by FiOP. Unlike the header reader, this one does not fail on a value it cannot
    // use.
    Case const cases[] = {
        {"bool true", TSbo, "true", true},
        {"bool in other letter case is false", TSbo, "True", false},
        {"bool from any other text is false", TSbo, "1", false},
        {"int truncated toward zero", TSin, "-2.5", -2},
        {"int from a real", TSin, "12.7", 12},
        {"int that is no number is skipped", TSin, "12a", QVariant()},
        {"int beyond the int range is skipped", TSin, "1e12", QVariant()},
        {"int from nan is skipped", TSin, "nan", QVariant()},
        {"double", TSdb, "0.125", 0.125},
        {"double infinity is skipped", TSdb, "inf", QVariant()},
        {"string as it is", TSst, "  spaced  ", QStringLiteral("  spaced  ")},
        {"unknown id is skipped", TSzz, "5", QVariant()},
        {"map-typed id keeps the languages", SEls, "x",
         QVariantMap{{QStringLiteral("en-us"), QStringLiteral("Name")}}},
        {"out-of-range seed is brought into its range", RndS, "99999", 9999},
        {"unknown medium becomes the default medium", FiMO, "3", FiOP},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.name);
        QString const xml = Document(
            kOurs,
            kEnglish +
                QStringLiteral("<param keyid=\"%1\">%2</param>").arg(c.id).arg(QString::fromUtf8(c.text)));
        ParameterMap map;
        // Success is required even in the cases whose value is skipped: one unusable value must
        // not cost the user the rest of the setting.
        ASSERT_TRUE(SettingFileXml::ReadParametersFromString(xml, map));
        if (c.expected.isValid())
        {
            ASSERT_TRUE(map.contains(c.id));
            EXPECT_EQ(map.value(c.id), c.expected);
            // QVariant can compare equal across numeric types, for example an int 12 with a double
            // 12.0, so the stored type needs a check of its own.
            EXPECT_EQ(map.value(c.id).userType(), c.expected.userType());
        }
        else
        {
            EXPECT_FALSE(map.contains(c.id));
        }
    }
}

TEST_F(SettingFiles, ParameterReaderAddsToTheCallersMap)
{
    // TSin is also in the document and TSdb is not: the first must be overwritten by 5 and the
    // second must keep 2.0. A caller that wants only the document's values has to pass an empty
    // map.
    ParameterMap map;
    map.insert(TSin, 1);
    map.insert(TSdb, 2.0);
    QString const xml = Document(QStringLiteral("set=\"Other Product\" filter=\"Other\" jzxml_version=\"1\""),
                                 kEnglish + QStringLiteral("<param keyid=\"%1\">5</param>").arg(TSin));
    ASSERT_TRUE(SettingFileXml::ReadParametersFromString(xml, map)); // another product's set is read
    EXPECT_EQ(map.value(TSin), QVariant(5));
    EXPECT_EQ(map.value(TSdb), QVariant(2.0));
    EXPECT_EQ(map.value(SEna).toString(), QStringLiteral("Name"));

    // "lang" and "param" count anywhere in the document.
    QString const scattered =
        QStringLiteral("<root><x><lang locale=\"en_US\" name=\"Deep\"/></x><setting jzxml_version=\"1\"/>"
                       "<y><param keyid=\"%1\">8</param></y></root>")
            .arg(TSin);
    // The root is not "setting", and the language comes before the element that carries the
    // version. The reader thus goes by element names, not by position or order.
    ParameterMap deep;
    ASSERT_TRUE(SettingFileXml::ReadParametersFromString(scattered, deep));
    EXPECT_EQ(deep.value(TSin), QVariant(8));
    EXPECT_EQ(deep.value(SEna).toString(), QStringLiteral("Deep"));
}

TEST_F(SettingFiles, ParameterReaderFailuresLeaveTheMapAsDocumented)
{
    // Holds entries that the failing documents do not repeat, so an emptied map, an unchanged one
    // and one with added values can all be told apart.
    ParameterMap const before{{TSin, 1}, {TSst, QStringLiteral("kept")}};
    struct Case
    {
        char const* name;
        QString xml;
        bool cleared; // otherwise: unchanged
    };
    // The version is judged before anything is stored, which is why this case alone leaves the map
    // as it was.
    QString const wrongVersion =
        Document(QStringLiteral("set=\"Brushfold 4\" jzxml_version=\"2\""), kEnglish);
    QString const badKey = Document(kOurs, kEnglish + QStringLiteral("<param keyid=\"abc\">1</param>"));
    // The parameter is closed by </parm>, so the error comes after the languages have been read;
    // the map has to be emptied and not left half filled.
    QString const broken =
        Document(kOurs, kEnglish + QStringLiteral("<param keyid=\"%1\">1</parm>").arg(TSin));
    // The cut-off case is only the ten characters set="Brush, text without an element. The binary
    // case passes its length of 10 explicitly, because the bytes include a NUL at which the string
    // would otherwise end.
    Case const cases[] = {
        {"other format version", wrongVersion, false},
        {"key id that is no number", badKey, true},
        {"not well-formed", broken, true},
        {"cut off in the middle", kOurs.left(10), true},
        {"empty document", QString(), true},
        {"binary garbage", QString::fromLatin1("\x89PNG\r\n\x1a\n\x00\x01", 10), true},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.name);
        ParameterMap map = before;
        EXPECT_FALSE(SettingFileXml::ReadParametersFromString(c.xml, map));
        if (c.cleared)
        {
            EXPECT_TRUE(map.isEmpty());
        }
        else
        {
            EXPECT_EQ(map, before);
        }
    }
}

TEST_F(SettingFiles, HostileDocumentsFailWithoutHarm)
{
    // Copied into the map again ahead of later documents, since a malformed one empties it and the
    // next check would then prove nothing.
    ParameterMap const before{{TSin, 1}};

    // Nesting far beyond any setting: refused as malformed, the map cleared.
    QString deep;
    // Each opening tag gets its closing tag below, so the document is well-formed and its depth is
    // the only ground for refusing it.
    for (int i = 0; i < 10000; ++i)
        deep += QStringLiteral("<a>");
    deep += QStringLiteral("<param keyid=\"%1\">5</param>").arg(TSin);
    for (int i = 0; i < 10000; ++i)
        deep += QStringLiteral("</a>");
    ParameterMap map = before;
    EXPECT_FALSE(SettingFileXml::ReadParametersFromString(Document(kOurs, kEnglish + deep), map));
    EXPECT_TRUE(map.isEmpty());
    QString name, category, description;
    EXPECT_FALSE(SettingFileXml::ReadInfoFromString(Document(kOurs, kEnglish + deep), QString(), name,
                                                    category, description));

    // Entities that expand exponentially are refused by the reader's expansion limit.
    QString bomb = QStringLiteral("<?xml version=\"1.0\"?><!DOCTYPE setting [<!ENTITY e0 \"xxxxxxxxxx\">");
    // Each level names the one below ten times: e0 has 10 characters, e1 has 100, and e8 would
    // have 1,000,000,000, all from a document of a few hundred characters. The entity must be used
    // in the parameter's text, because declaring it expands nothing.
    for (int level = 1; level <= 8; ++level)
    {
        QString expansion;
        for (int i = 0; i < 10; ++i)
            expansion += QStringLiteral("&e%1;").arg(level - 1);
        bomb += QStringLiteral("<!ENTITY e%1 \"%2\">").arg(level).arg(expansion);
    }
    bomb += QStringLiteral("]><setting %1>%2<param keyid=\"%3\">&e8;</param></setting>")
                .arg(kOurs, kEnglish)
                .arg(TSst);
    map = before;
    EXPECT_FALSE(SettingFileXml::ReadParametersFromString(bomb, map));
    EXPECT_TRUE(map.isEmpty());

    // A file larger than any setting is refused before it is read; the map stays as it was.
    QString const huge = Path(QStringLiteral("huge.f1s"));
    {
        // The inner block closes the file before the reader checks it, so the written head and the
        // new size are both on disk.
        QFile file(huge);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The head opens a parameter that is never closed. Had the reader parsed the file, it
        // would have met malformed XML and emptied the map, so the unchanged map below shows that
        // the size check came first.
        QByteArray const head =
            Document(kOurs, kEnglish + QStringLiteral("<param keyid=\"%1\">").arg(TSst)).toUtf8();
        file.write(head);
        // Growing the file to one byte over the limit avoids building that much data in memory and
        // tests the boundary itself.
        ASSERT_TRUE(file.resize(SettingFileXml::kMaxDocumentBytes + 1));
    }
    map = before;
    EXPECT_FALSE(SettingFileXml::ReadParametersFromFile(huge, map));
    EXPECT_EQ(map, before);
    EXPECT_FALSE(SettingFileXml::ReadInfoFromFile(huge, QString(), name, category, description));

    // A missing file is a plain failure too, and so is a pipe named like a setting, which is
    // never opened (opening it would wait for a writer).
    EXPECT_FALSE(SettingFileXml::ReadParametersFromFile(Path(QStringLiteral("missing.f1s")), map));
    EXPECT_EQ(map, before);
    QString const pipe = Path(QStringLiteral("pipe.f1s"));
    // mkfifo is a POSIX call that takes a byte path, hence encodeName. If a reader did open the
    // pipe, this test would hang instead of failing, as nothing ever writes to it.
    ASSERT_EQ(mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    EXPECT_FALSE(SettingFileXml::ReadParametersFromFile(pipe, map));
    EXPECT_EQ(map, before);
    EXPECT_FALSE(SettingFileXml::ReadInfoFromFile(pipe, QString(), name, category, description));
}

TEST_F(SettingFiles, DamagedDocumentsNeverCarryValuesOutOfRange)
{
    // Byte damage anywhere in a real document: whatever the reader keeps is in range.
    ParameterMap setting = SampleSetting();
    // Gives the range check below a number to work on, where the writer saves it. One edit can
    // turn 1234 into -234 or 1e34, so both correcting and skipping a value are allowed outcomes.
    setting.insert(RndS, 1234);
    QString xml;
    SettingFileXml::WriteToString(xml, setting);
    QByteArray const original = xml.toUtf8();
    // The fixed seed makes each run damage the same bytes, so a failure can be repeated;
    // std::mt19937 is specified to give the same sequence on all platforms.
    std::mt19937 random(20240607);
    char const replacements[] = "<>/\"=&;9-.e x";
    int accepted = 0;
    for (int round = 0; round < 3000; ++round)
    {
        QByteArray damaged = original;
        int const edits = 1 + static_cast<int>(random() % 4);
        for (int e = 0; e < edits; ++e)
        {
            int const at = static_cast<int>(random() % static_cast<unsigned>(damaged.size()));
            // The edit replaces a byte without changing the length. Subtracting 1 from sizeof
            // leaves out the literal's closing NUL. A hit inside the two bytes of "ä" leaves
            // invalid UTF-8, which fromUtf8 turns into replacement characters.
            damaged[at] = replacements[random() % (sizeof(replacements) - 1)];
        }
        ParameterMap map;
        bool const ok = SettingFileXml::ReadParametersFromString(QString::fromUtf8(damaged), map);
        accepted += ok ? 1 : 0;
        // Checked whether or not the read succeeded, because a document whose languages were
        // damaged fails but still leaves its parameters in the map.
        if (map.contains(RndS))
        {
            int const seed = map.value(RndS).toInt();
            EXPECT_GE(seed, 1);
            EXPECT_LE(seed, 9999);
        }
        if (map.contains(FiMO))
        {
            EXPECT_TRUE(ProductMediumIds().contains(map.value(FiMO).toInt()));
        }
        if (ok)
        {
            EXPECT_TRUE(map.value(SEna).canConvert<QString>());
        }
    }
    // Most single edits land in text or attribute values and still read.
    EXPECT_GT(accepted, 0);
}

TEST_F(SettingFiles, LanguageResolution)
{
    // arg() replaces each occurrence of %1, so one tag marks all four attributes and the expected
    // texts can be derived from it: "de_de" gives "name-de_de", "cat-de_de" and "desc-de_de".
    auto languages = [](std::initializer_list<char const*> tags)
    {
        QString xml = QStringLiteral("<languages>");
        for (char const* tag : tags)
            xml +=
                QStringLiteral("<lang locale=\"%1\" name=\"name-%1\" category=\"cat-%1\" desc=\"desc-%1\"/>")
                    .arg(QString::fromLatin1(tag));
        return xml + QStringLiteral("</languages>");
    };
    struct Case
    {
        char const* name;
        QLocale locale;
        QString languages;
        char const* expectedTag; // as written in the file
    };
    // The order is current locale, then English, then the smallest tag in sort order. In the third
    // case "de_de" wins although "it_it" comes first in the file. The upper-case tag is lowered
    // only for matching, so its texts still read "name-DE_DE".
    Case const cases[] = {
        {"the current language wins", QLocale(QLocale::German, QLocale::Germany),
         languages({"en_us", "de_de"}), "de_de"},
        {"English when the current language is missing", QLocale(QLocale::French, QLocale::France),
         languages({"de_de", "en_us"}), "en_us"},
        {"otherwise the smallest tag", QLocale(QLocale::French, QLocale::France),
         languages({"it_it", "de_de"}), "de_de"},
        {"tags are matched in lower case", QLocale(QLocale::German, QLocale::Germany),
         languages({"DE_DE", "en_us"}), "DE_DE"},
        {"a later language of the same tag replaces the earlier",
         QLocale(QLocale::English, QLocale::UnitedStates),
         QStringLiteral("<lang locale=\"en_us\" name=\"first\"/><lang locale=\"en_us\" name=\"name-en_us\" "
                        "category=\"cat-en_us\" desc=\"desc-en_us\"/>"),
         "en_us"},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Has to be set before the reads, as the language is chosen while reading. The fixture's
        // TearDown puts the former default back.
        QLocale::setDefault(c.locale);
        QString const xml = Document(kOurs, c.languages);
        QString const tag = QString::fromLatin1(c.expectedTag);
        QString name, category, description;
        ASSERT_TRUE(SettingFileXml::ReadInfoFromString(xml, QString(), name, category, description));
        EXPECT_EQ(name, QStringLiteral("name-") + tag);
        EXPECT_EQ(category, QStringLiteral("cat-") + tag);
        EXPECT_EQ(description, QStringLiteral("desc-") + tag);
        // The same document goes through the full reader as well, so that the name shown from the
        // header and the one in the loaded map cannot drift apart.
        ParameterMap map;
        ASSERT_TRUE(SettingFileXml::ReadParametersFromString(xml, map));
        EXPECT_EQ(map.value(SEna).toString(), QStringLiteral("name-") + tag);
        EXPECT_EQ(map.value(SEde).toString(), QStringLiteral("desc-") + tag);
    }

    // Languages without a name or a locale do not count.
    QString const unnamed =
        Document(kOurs, QStringLiteral("<lang locale=\"en_us\" name=\"\"/><lang name=\"x\"/>") +
                            QStringLiteral("<param keyid=\"%1\">4</param>").arg(TSin));
    ParameterMap map;
    // One language has an empty name and the other no locale, so none is left and the read fails,
    // yet TSin is kept as in the document written without languages.
    EXPECT_FALSE(SettingFileXml::ReadParametersFromString(unnamed, map));
    EXPECT_EQ(map.value(TSin), QVariant(4));
    EXPECT_FALSE(map.contains(SEls));

    // Resolution on its own: names missing from the other maps read as empty.
    ParameterMap partial;
    partial.insert(SEls, QVariantMap{{QStringLiteral("en-us"), QStringLiteral("Only a name")}});
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
    ASSERT_TRUE(SettingFileXml::ResolveLocalizedNames(partial));
    EXPECT_EQ(partial.value(SEna).toString(), QStringLiteral("Only a name"));
    EXPECT_EQ(partial.value(SEca), QVariant(QString()));
    EXPECT_EQ(partial.value(SEde), QVariant(QString()));
}

TEST(SettingFileNaming, EscapeFileNameTable)
{
    struct Case
    {
        char const* name;
        char const* in;
        char const* out;
    };
    // Ten characters that cannot stand in a file name become their number between hyphens, and
    // pairs of blanks become underscores from the left: three blanks give "_ " and four give "__".
    // Hyphens and digits already present stay, so "-1-" in a result need not stem from a backslash
    // and names cannot be derived back from file names.
    Case const cases[] = {
        {"backslash", "a\\b", "a-1-b"},
        {"colon", "a:b", "a-2-b"},
        {"less than", "a<b", "a-3-b"},
        {"greater than", "a>b", "a-4-b"},
        {"slash", "a/b", "a-5-b"},
        {"vertical bar", "a|b", "a-6-b"},
        {"double quote", "a\"b", "a-7-b"},
        {"asterisk", "a*b", "a-8-b"},
        {"question mark", "a?b", "a-9-b"},
        {"apostrophe", "it's", "it-10-s"},
        {"two spaces", "a  b", "a_b"},
        {"three spaces", "a   b", "a_ b"},
        {"four spaces", "a    b", "a__b"},
        {"single space stays", "a b", "a b"},
        {"each in place", "Cat: one/two?", "Cat-2- one-5-two-9-"},
        {"path climbing loses its separators", "../../etc/passwd", "..-5-..-5-etc-5-passwd"},
        {"hyphens and digits are left alone", "-1- 2", "-1- 2"},
        {"non-ASCII letters stay", "Porträt", "Porträt"},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.name);
        QString const in = QString::fromUtf8(c.in);
        EXPECT_EQ(SettingsManager::EscapeFileName(in), QString::fromUtf8(c.out));
    }
}

TEST(SettingFileNaming, FileNamesAndFolders)
{
    // Blanks around the name are trimmed while those around the category stay. The two are joined
    // by "__", and an empty category drops the joint as well.
    EXPECT_EQ(SettingsManager::SettingFileName(QStringLiteral(" Cat "), QStringLiteral("  Soft  ")),
              QStringLiteral(" Cat __Soft.f1s"));
    EXPECT_EQ(SettingsManager::SettingFileName(QString(), QStringLiteral(" Soft\t")),
              QStringLiteral("Soft.f1s"));
    // Category and name are escaped before they are joined: the slash becomes "-5-" and the double
    // blank "_", giving "A-5-B__x_y.f1s".
    EXPECT_EQ(SettingsManager::SettingFileName(QStringLiteral("A/B"), QStringLiteral("x  y")),
              QStringLiteral("A-5-B__x_y.f1s"));

    QString const root = QStringLiteral("/home/u/Quillmoor/Brushfold 4");
    QString const filter = QStringLiteral("Brushfold");
    EXPECT_EQ(SettingsManager::SettingFolderPath(root, filter, QStringLiteral("Paint"), false),
              root + "/Brushfold/Paint/");
    // A medium folder equal to the filter, or an empty one, adds no level of its own. The path
    // ends in a slash in these cases too, so a file name can be appended directly.
    EXPECT_EQ(SettingsManager::SettingFolderPath(root, filter, filter, false), root + "/Brushfold/");
    EXPECT_EQ(SettingsManager::SettingFolderPath(root, filter, QString(), false), root + "/Brushfold/");
    // The last argument asks for the recently used settings, whose folder takes the place of the
    // medium's instead of lying below it.
    EXPECT_EQ(SettingsManager::SettingFolderPath(root, filter, QStringLiteral("Paint"), true),
              root + "/Brushfold/Recently Used/");
    EXPECT_EQ(SettingsManager::SettingFilePath(QStringLiteral("Portraits"), QStringLiteral("Soft"), root,
                                               filter, QStringLiteral("Ink"), false),
              root + "/Brushfold/Ink/Portraits__Soft.f1s");
}

TEST(SettingFileNaming, NamesFromFilesNeverLeaveTheSettingsFolder)
{
    QString const root = QStringLiteral("/srv/settings");
    QString const folder =
        SettingsManager::SettingFolderPath(root, QStringLiteral("Brushfold"), QStringLiteral("Paint"), false);
    // Pairs of category and name, as a file could supply them. The pair "" and "/etc/passwd" ends
    // as "-5-etc-5-passwd.f1s", a single name below the folder, because the slashes are escaped;
    // dots may stay, since without a separator they climb nowhere.
    char const* const hostile[][2] = {
        {"..", ".."},        {"../..", "../../etc/passwd"}, {"", "/etc/passwd"}, {"/abs", ""},
        {"..\\..", "..\\x"}, {"a/../../b", " .. "},         {".", "."},
    };
    for (auto const& names : hostile)
    {
        QString const category = QString::fromUtf8(names[0]);
        QString const name = QString::fromUtf8(names[1]);
        SCOPED_TRACE((category + " | " + name).toStdString());
        QString const path = SettingsManager::SettingFilePath(
            category, name, root, QStringLiteral("Brushfold"), QStringLiteral("Paint"), false);
        EXPECT_TRUE(IsPathInsideFolder(path, folder));
        // Containment alone would accept a name that opens a subfolder, so the file name must also
        // be one plain component.
        EXPECT_TRUE(IsPlainFileName(SettingsManager::SettingFileName(category, name)));
    }
}

TEST(SettingPathChecks, PlainNamesAndContainment)
{
    struct Case
    {
        char const* name;
        QString text;
        bool plain;
    };
    // Dots are refused only when they are the whole name; "..Soft..f1s" is an ordinary file name.
    // The NUL is added through QChar so that it really becomes part of the text.
    Case const cases[] = {
        {"ordinary name", QStringLiteral("Soft.f1s"), true},
        {"name with dots inside", QStringLiteral("..Soft..f1s"), true},
        {"empty", QString(), false},
        {"current folder", QStringLiteral("."), false},
        {"parent folder", QStringLiteral(".."), false},
        {"with a slash", QStringLiteral("a/b"), false},
        {"absolute", QStringLiteral("/etc"), false},
        {"with a backslash", QStringLiteral("a\\b"), false},
        {"with a NUL", QStringLiteral("a") + QChar(0) + QStringLiteral("b"), false},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsPlainFileName(c.text), c.plain);
        // ChildPath reports a refused name by an empty path, so its callers have to test for that
        // before using the result.
        EXPECT_EQ(ChildPath(QStringLiteral("/r"), c.text).isEmpty(), !c.plain);
    }
    EXPECT_TRUE(ChildPath(QString(), QStringLiteral("a")).isEmpty());

    EXPECT_TRUE(IsPathInsideFolder(QStringLiteral("/r/a/b.f1s"), QStringLiteral("/r")));
    // Dot segments are resolved before comparing: this path comes down to /r/b.f1s and is inside,
    // while the next one comes down to /x.f1s and is not.
    EXPECT_TRUE(IsPathInsideFolder(QStringLiteral("/r/a/../b.f1s"), QStringLiteral("/r/")));
    EXPECT_FALSE(IsPathInsideFolder(QStringLiteral("/r/../x.f1s"), QStringLiteral("/r")));
    // A shared beginning is not enough, the match must end at a separator; and the folder does not
    // count as lying inside itself.
    EXPECT_FALSE(IsPathInsideFolder(QStringLiteral("/rx/a.f1s"), QStringLiteral("/r")));
    EXPECT_FALSE(IsPathInsideFolder(QStringLiteral("/r"), QStringLiteral("/r")));
    EXPECT_FALSE(IsPathInsideFolder(QString(), QStringLiteral("/r")));
    EXPECT_FALSE(IsPathInsideFolder(QStringLiteral("/r/a"), QString()));
}

TEST(ToolTipWrapping, BreaksAfterTheWordThatPassesFortyCharacters)
{
    struct Case
    {
        char const* name;
        char const* in;
        char const* out;
    };
    // A line breaks after the word that takes it to 40 characters or more. In the docked text
    // "make" ends at 38, so "the" still joins, ends at 42 and is followed by its blank and the
    // break. Wrapped text ends with a blank, while text under 40 characters gets none. After a
    // paragraph break the count starts again, and only short text shows an added blank there.
    Case const cases[] = {
        {"39 characters stay as they are", "123456789012345678901234567890123456789",
         "123456789012345678901234567890123456789"},
        {"40 characters without blanks", "1234567890123456789012345678901234567890",
         "1234567890123456789012345678901234567890 \n"},
        {"docked pane help", "Click to dock the pane. This will make the controls visible all the time.",
         "Click to dock the pane. This will make the \ncontrols visible all the time. "},
        {"undocked pane help",
         "Click to un-dock the pane. This will make the central preview bigger. You can bring back the pane "
         "by "
         "hovering the mouse pointer over this area.",
         "Click to un-dock the pane. This will make \nthe central preview bigger. You can bring \nback the "
         "pane by "
         "hovering the mouse pointer \nover this area. "},
        {"paragraph breaks restart the count",
         "First paragraph is here.\n\nSecond paragraph has quite a few words in it to wrap.\n\nThird.",
         "First paragraph is here.\n\nSecond paragraph has quite a few words in \nit to wrap.\n\nThird. "},
        {"short text keeps its paragraph blank", "A.\n\nB.", "A.\n\n B."},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WrapToolTip(QString::fromUtf8(c.in)), QString::fromUtf8(c.out));
    }
    // No line of a wrapped text runs past the word that carries it beyond 40 characters.
    QString const wrapped = WrapToolTip(QString(QStringLiteral("word ")).repeated(50));
    // Each "word " takes 5 characters, so 45 is nine words with their blanks, the longest line
    // possible when the ninth word carries it past 40.
    for (QString const& line : wrapped.split(QLatin1Char('\n')))
        EXPECT_LE(line.size(), 45);
}

} // namespace
