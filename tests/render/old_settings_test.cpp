// Reading setting files of the previous major version: results and messages, conversion by the
// kind the map holds, the language texts, and the product's colour adjustment.

#include "render/filter/Brushfold.h"
#include "render/parameters/ParameterIds.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TestApplication.h"

#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

using namespace ParamId;

namespace
{

// Ids nobody registers, so the map alone decides their kinds (and no range applies).
constexpr int kInt = FourCharId("Tint");
constexpr int kBool = FourCharId("Tbol");
constexpr int kDouble = FourCharId("Tdbl");
constexpr int kString = FourCharId("Tstr");
constexpr int kMap = FourCharId("Tmap");
// Left out of KindsMap() on purpose, so that reading it gives the "does not exist" message.
constexpr int kAbsent = FourCharId("Tabs");

QString Id(int id)
{
    return QString::number(id);
}

// The text goes in unescaped: one row passes a nested element through it, and a caller with a
// literal "&" must escape it first. Both placeholders are filled by one arg() call, so a "%1"
// inside the text would not be replaced in turn.
QString Param(int id, QString const& text)
{
    return QStringLiteral("<param keyid=\"%1\">%2</param>").arg(Id(id), text);
}

// The numeric jzxml_version marks the root as the current format, in which names on the root are
// ignored. Tests of the oldest format therefore write their own root element.
QString Document(QString const& body)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<setting jzxml_version=\"1\">") +
           body + QStringLiteral("</setting>\n");
}

// Builds a map with one entry. The key has to be given as the reader stores it, in lower case with
// a hyphen: "de_DE" in a file is looked for as "de-de".
QVariantMap Languages(QString const& locale, QString const& text)
{
    QVariantMap map;
    map.insert(locale, text);
    return map;
}

class OldSettingsTest : public ::testing::Test
{
protected:
    // Runs once before the first test of the suite. Fixing the default locale keeps the results
    // from depending on the regional settings of the machine.
    static void SetUpTestSuite()
    {
        testapp::EnsureApplication();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    /// The kinds a current map would hold.
    static ParameterMap KindsMap()
    {
        // The type of each value matters as much as the value, because the reader picks the
        // conversion from it: 7 makes kInt an int, 0.25 makes kDouble a double. Changing a
        // literal's type here changes what the tests exercise.
        return ParameterMap{
            {kInt, 7}, {kBool, true}, {kDouble, 0.25}, {kString, "old"}, {kMap, Languages("en-us", "x")}};
    }

    // GoogleTest builds a new fixture object for each test, so no test sees a filter another one
    // has used.
    std::shared_ptr<Filter> filter_ = CreateBrushfoldFilter(0);
};

TEST_F(OldSettingsTest, ResultsAndMessages)
{
    QString const readError = "Error found while trying to read setting\n";
    struct Row
    {
        char const* description;
        QString text;
        bool result;
        QString messages;
    };
    // Result and messages are independent: an unknown id leaves a message yet the reading
    // succeeds, while a value that cannot be converted leaves one and fails. Messages are compared
    // character by character, including the space before the line break in the "no characters"
    // text. "1e20" is a valid number, but far above the int maximum of 2147483647, so it gets the
    // same message as "12a".
    Row const rows[] = {
        {"text that is not XML", "this is not a setting", false, readError},
        {"empty text", "", true, ""},
        {"document cut short", "<setting jzxml_version=\"1\"><par", false, readError},
        {"keyid that is not a number", Document("<param keyid=\"abc\">1</param>"), false,
         "keyid \"abc\" was not a number\n"},
        {"negative keyid", Document("<param keyid=\"-5\">1</param>"), false,
         "keyid \"-5\" was not a number\n"},
        {"keyid of an id the map lacks, reading goes on", Document(Param(kAbsent, "1") + Param(kInt, "3")),
         true, "keyid " + Id(kAbsent) + " does not exist in the new settings\n"},
        {"nested element instead of a value", Document(Param(kInt, "<value>3</value>")), false,
         "There were no characters for keyid \"" + Id(kInt) + "\" \n"},
        {"int that does not convert", Document(Param(kInt, "12a")), false,
         "could not convert \"12a\" to int for key " + Id(kInt) + "\n"},
        {"int beyond the int range", Document(Param(kInt, "1e20")), false,
         "could not convert \"1e20\" to int for key " + Id(kInt) + "\n"},
        {"double that does not convert", Document(Param(kDouble, "half")), false,
         "could not convert \"half\" to double for key " + Id(kDouble) + "\n"},
        {"double that is not finite", Document(Param(kDouble, "inf")), false,
         "could not convert \"inf\" to double for key " + Id(kDouble) + "\n"},
        {"unknown elements are passed over", Document("<extra a=\"1\"><deeper/></extra>" + Param(kInt, "4")),
         true, ""},
    };
    for (auto const& row : rows)
    {
        SCOPED_TRACE(row.description);
        // A fresh map and message string for each row, since messages are appended and would
        // otherwise carry over into the next comparison.
        ParameterMap map = KindsMap();
        QString messages;
        EXPECT_EQ(filter_->ReadSettingFileUnadjusted(row.text, "Brushfold", map, messages), row.result);
        EXPECT_EQ(messages, row.messages);
    }
}

TEST_F(OldSettingsTest, MessagesAreAppended)
{
    ParameterMap map = KindsMap();
    QString messages = "earlier\n";
    // The same missing id twice: each occurrence adds its own line, with no merging of duplicates,
    // and the text already in the string stays in front.
    filter_->ReadSettingFileUnadjusted(Document(Param(kAbsent, "1") + Param(kAbsent, "2")), "Brushfold", map,
                                       messages);
    QString const line = "keyid " + Id(kAbsent) + " does not exist in the new settings\n";
    EXPECT_EQ(messages, "earlier\n" + line + line);
}

TEST_F(OldSettingsTest, ConversionByTheKindHeld)
{
    struct Row
    {
        char const* description;
        int id;
        QString text;
        QVariant expected;
    };
    // The negative row tells truncation from rounding down: -3.9 gives -3, where a floor would
    // give -4. For the map kind the text is dropped without an error or a message, and the value
    // held before remains.
    Row const rows[] = {
        {"int", kInt, "12", 12},
        {"int from a real rounds toward zero", kInt, "12.7", 12},
        {"negative int from a real rounds toward zero", kInt, "-3.9", -3},
        {"bool False in any case", kBool, "False", false},
        {"bool FALSE", kBool, "FALSE", false},
        {"bool 0", kBool, "0", false},
        {"bool yes is true", kBool, "yes", true},
        {"bool 1", kBool, "1", true},
        {"double", kDouble, "2.5", 2.5},
        {"string", kString, "Soft & warm", "Soft & warm"},
        {"map values have no conversion", kMap, "anything", QVariant(Languages("en-us", "x"))},
    };
    for (auto const& row : rows)
    {
        SCOPED_TRACE(row.description);
        ParameterMap map = KindsMap();
        QString messages;
        QString text = row.text;
        // A bare "&" would make the document malformed. "Soft & warm" is written as "Soft &amp;
        // warm" and the XML parser turns it back, so the row's unescaped text is what is expected.
        // Only "&" is handled; a row containing "<" would need more.
        text.replace("&", "&amp;");
        EXPECT_TRUE(
            filter_->ReadSettingFileUnadjusted(Document(Param(row.id, text)), "Brushfold", map, messages));
        EXPECT_EQ(map.value(row.id), row.expected);
        // Comparing values is not enough, because QVariant treats numbers of different types as
        // equal: an int 12 equals a double 12.0. The type is therefore checked separately.
        EXPECT_EQ(map.value(row.id).userType(), row.expected.userType()) << "the kind stays the map's";
        EXPECT_TRUE(messages.isEmpty());
    }
}

TEST_F(OldSettingsTest, EmptyElementKeepsTheValueAndEarlierValuesSurviveAnError)
{
    ParameterMap map = KindsMap();
    QString messages;
    // The order of the four elements is the test: an empty one, a good one, the one that fails,
    // and one behind it. "false" differs from the true already held, so reading on past the error
    // would show.
    QString const text = Document("<param keyid=\"" + Id(kInt) + "\"/>" + Param(kString, "new") +
                                  Param(kDouble, "broken") + Param(kBool, "false"));
    EXPECT_FALSE(filter_->ReadSettingFileUnadjusted(text, "Brushfold", map, messages));
    EXPECT_EQ(map.value(kInt), QVariant(7)) << "an empty element keeps the default";
    EXPECT_EQ(map.value(kString), QVariant("new")) << "read before the error, kept";
    EXPECT_EQ(map.value(kDouble), QVariant(0.25));
    EXPECT_EQ(map.value(kBool), QVariant(true)) << "after the error nothing is read";
}

TEST_F(OldSettingsTest, NamesAndCategoriesOfTheSetting)
{
    struct Row
    {
        char const* description;
        QString text;
        QVariantMap names;
        QVariantMap categories;
        QVariantMap descriptions;
    };
    QVariantMap const none;
    // The version attribute selects the format: missing or not a number means the oldest, whose
    // root names are stored under "en-us". In that format a missing category still gives an entry,
    // with empty text, whereas the current format gives none.
    Row const rows[] = {
        {"oldest format: root without a version", "<setting name=\"Soft\" category=\"Portraits\"></setting>",
         Languages("en-us", "Soft"), Languages("en-us", "Portraits"), none},
        {"oldest format: version that is no number", "<setting jzxml_version=\"x\" name=\"Soft\"/>",
         Languages("en-us", "Soft"), Languages("en-us", ""), none},
        {"current format ignores the root's names",
         "<setting jzxml_version=\"1\" name=\"Soft\" category=\"P\"/>", none, none, none},
        {"language element",
         Document("<lang locale=\"de_DE\" name=\"Weich\" category=\"Porträts\" desc=\"D\"/>"),
         Languages("de-de", "Weich"), Languages("de-de", QString::fromUtf8("Porträts")),
         Languages("de-de", "D")},
        {"language without a name is passed over",
         Document("<lang locale=\"en_US\" name=\"\" category=\"C\" desc=\"D\"/>"), none, none, none},
        {"language without a locale is passed over", Document("<lang name=\"N\" category=\"C\"/>"), none,
         none, none},
    };
    for (auto const& row : rows)
    {
        SCOPED_TRACE(row.description);
        // Starts empty, so the names found afterwards can only come from the text.
        ParameterMap map;
        QString messages;
        EXPECT_TRUE(filter_->ReadSettingFileUnadjusted(row.text, "Brushfold", map, messages));
        EXPECT_EQ(GetMapParameter(map, SEls), row.names);
        EXPECT_EQ(GetMapParameter(map, SElc), row.categories);
        EXPECT_EQ(GetMapParameter(map, SEld), row.descriptions);
    }

    // Other languages' entries stay; the same language is overwritten by a later element.
    ParameterMap map{{SEls, Languages("fr-fr", "Doux")}};
    QString messages;
    filter_->ReadSettingFileUnadjusted(
        Document("<lang locale=\"en_US\" name=\"A\"/><lang locale=\"EN_us\" name=\"B\"/>"), "Brushfold", map,
        messages);
    // "en_US" and "EN_us" both become the key "en-us", so "B" replaces "A" and two entries remain:
    // "fr-fr" and "en-us".
    QVariantMap expected = Languages("fr-fr", "Doux");
    expected.insert("en-us", "B");
    EXPECT_EQ(GetMapParameter(map, SEls), expected);
}

TEST_F(OldSettingsTest, WholeSettingsTakeTheCanvasColourAsVignetteColour)
{
    ParameterMap defaults;
    filter_->SetDefaultParameters(defaults);
    // With equal defaults the checks below would pass whether or not the colour had been copied,
    // so the test stops here instead.
    ASSERT_NE(defaults.value(CVct), defaults.value(BKvc)) << "the test needs two different default colours";

    // Holds no colour, so a changed BKvc can only come from the adjustment that ReadSettingFile
    // makes and ReadSettingFileUnadjusted does not.
    QString const withoutParams = Document("<lang locale=\"en_US\" name=\"Soft\"/>");
    ParameterMap adjusted = defaults;
    QString messages;
    EXPECT_TRUE(filter_->ReadSettingFile(withoutParams, "Brushfold", adjusted, messages));
    EXPECT_EQ(adjusted.value(BKvc), defaults.value(CVct));

    ParameterMap unadjusted = defaults;
    EXPECT_TRUE(filter_->ReadSettingFileUnadjusted(withoutParams, "Brushfold", unadjusted, messages));
    EXPECT_EQ(unadjusted.value(BKvc), defaults.value(BKvc));

    // Whatever the old file said about the vignette colour, and also when the reading failed.
    ParameterMap failed = defaults;
    // Both colours are read before "x" fails as the integer RndS. The copy still takes place: BKvc
    // ends as 10 20 30, not as the 1 2 3 from the file.
    QString const text =
        Document(Param(CVct, "RGB: 10 20 30 ") + Param(BKvc, "RGB: 1 2 3 ") + Param(RndS, "x"));
    EXPECT_FALSE(filter_->ReadSettingFile(text, "Brushfold", failed, messages));
    EXPECT_EQ(failed.value(CVct), QVariant("RGB: 10 20 30 "));
    EXPECT_EQ(failed.value(BKvc), QVariant("RGB: 10 20 30 "));

    // A map without a vignette colour gets none.
    ParameterMap partial{{CVct, "RGB: 1 1 1 "}};
    filter_->ReadSettingFile(withoutParams, "Canvas", partial, messages);
    EXPECT_FALSE(partial.contains(BKvc));
}

TEST_F(OldSettingsTest, ValuesComeIntoTheirRegisteredRanges)
{
    ParameterMap map;
    filter_->SetDefaultParameters(map);
    QString messages;
    // Unlike the made-up ids above, RndS has a registered range. A value that fits an int but
    // exceeds the range is brought to its limit, and the reading still succeeds without being
    // treated as a conversion error.
    EXPECT_TRUE(
        filter_->ReadSettingFileUnadjusted(Document(Param(RndS, "123456789")), "Brushfold", map, messages));
    EXPECT_EQ(GetIntParameter(map, RndS), 9999) << "the random seed's range ends at 9999";
}

TEST_F(OldSettingsTest, OldFileReadAsUtf8)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QString const path = folder.filePath("Portraits__Weich.f1s");
    {
        // The inner scope destroys this QFile before the file is opened again, which closes it and
        // flushes the buffered bytes to disk.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The umlauts are written as UTF-8 bytes, C3 BC and C3 A4, so the file does not depend on
        // the encoding of this source. A hex escape takes in every hex digit after it: "\xA4ts"
        // works because "t" is none, but a letter from a to f there would be swallowed.
        file.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                   "<setting name=\"Sanft \xC3\xBC\" category=\"Portr\xC3\xA4ts\">\n"
                   "  <param keyid=\"" +
                   QByteArray::number(RndS) +
                   "\">42</param>\n"
                   "</setting>\n");
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The reader takes a QString, so decoding is up to the caller; another codec here would garble
    // the umlauts checked below.
    QString const text = QString::fromUtf8(file.readAll());

    ParameterMap map;
    filter_->SetDefaultParameters(map);
    QString messages;
    EXPECT_TRUE(filter_->ReadSettingFile(text, "Brushfold", map, messages));
    EXPECT_EQ(GetIntParameter(map, RndS), 42);
    EXPECT_EQ(GetMapParameter(map, SEls).value("en-us").toString(), QString::fromUtf8("Sanft \xC3\xBC"));
    EXPECT_EQ(GetMapParameter(map, SElc).value("en-us").toString(), QString::fromUtf8("Portr\xC3\xA4ts"));
    EXPECT_TRUE(messages.isEmpty());
}

} // namespace
