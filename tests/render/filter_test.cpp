// The filter base and the product filter: display names, media and categories, the product
// identifier, defaults, pruning of saved keys, input areas, the upgrade mark and the previous
// version's folders.

#include "render/filter/Brushfold.h"
#include "render/filter/Filter.h"
#include "render/parameters/ParameterIds.h"
#include "render/parameters/ParameterRegistry.h"
#include "render/pipeline/BrushfoldRenderPipeline.h"
#include "render/settings/SettingFileXml.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TestApplication.h"

#include <QDir>
#include <QLocale>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <string>

using namespace ParamId;

namespace
{

/// A filter that keeps every base behaviour; only what the base leaves open is answered.
class BaseOnlyFilter : public Filter
{
public:
    char const* GetProductIdentifier() const override { return "Base "; }
    // Registers nothing of its own, so tests with this filter see the registry as the product
    // filter of the fixture filled it.
    void RegisterParameters() override {}
    QString GetFilterName() const override { return QStringLiteral("BaseOnly"); }
    // There is no pipeline behind this filter, so tests may ask it for answers but cannot render
    // with it.
    RenderPipeline<unsigned char>* GetPipeline8() override { return nullptr; }
    RenderPipeline<unsigned short>* GetPipeline16() override { return nullptr; }
    QStringList GetPreviousVersionSettingsFolders(QString const&) const override { return {}; }
    int GetModeCount() const override { return 0; }
};

// A map with one language, in the form that SEls, SElc and SEld hold: the key is a lower-case tag
// such as "en-us" and the value is the text.
QVariantMap Languages(QString const& locale, QString const& text)
{
    QVariantMap map;
    map.insert(locale, text);
    return map;
}

// The language is fixed to US English for the suite, because display names and the upgrade mark
// depend on it. A test that changes it has to set it back.
class FilterTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        testapp::EnsureApplication();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    // Each test gets a filter of its own, as the test framework builds a new fixture object per
    // test. By then the suite's setup has run, so the application and the locale are in place.
    std::shared_ptr<Filter> filter_ = CreateBrushfoldFilter(0);
};

struct DisplayNameCase
{
    char const* description;
    ParameterMap parameters;
    // Given without the blanks that the filter puts around it.
    QString separator;
    QString expected;
};

TEST_F(FilterTest, SettingDisplayNames)
{
    // Adds a medium to a copy of the parameters. Category and localized texts count only when a
    // medium is present, so most cases need one.
    auto withMode = [](ParameterMap map)
    {
        map.insert(FiMO, FiOP);
        return map;
    };
    // The filter puts a blank on each side of the separator, so "-" shows as " - " and " -- "
    // shows with two blanks on each side. A non-empty text in the current language wins over the
    // plain one. An empty category drops out with its separator, and with no name either the
    // result is empty, even for a modified setting. The "%1" case fails if the parts are filled in
    // one after another, because a later step would replace the marks inside the name.
    DisplayNameCase const cases[] = {
        {"category and name", withMode({{SEca, "Portraits"}, {SEna, "Soft"}}), "-",
         "Brushfold 4 - Portraits - Soft"},
        {"modified setting", withMode({{SEca, "Portraits"}, {SEna, "Soft"}, {SEmo, true}}), "-",
         "Brushfold 4 - Portraits - Soft (modified)"},
        {"empty category", withMode({{SEca, ""}, {SEna, "Soft"}}), "-", "Brushfold 4 - Soft"},
        {"empty category and name", withMode({{SEca, ""}, {SEna, ""}, {SEmo, true}}), "-", ""},
        {"nothing at all", ParameterMap(), "-", ""},
        {"window title separator", withMode({{SEca, "Portraits"}, {SEna, "Soft"}}), " -- ",
         "Brushfold 4  --  Portraits  --  Soft"},
        {"localized texts of the interface language win",
         withMode({{SEca, "X"},
                   {SEna, "Y"},
                   {SElc, Languages("en-us", "Portraits")},
                   {SEls, Languages("en-us", "Soft")}}),
         "-", "Brushfold 4 - Portraits - Soft"},
        {"name only in another language falls back to the plain name",
         withMode({{SEna, "Soft"}, {SEls, Languages("de-de", "Weich")}}), "-", "Brushfold 4 - Soft"},
        {"empty localized name falls back to the plain name",
         withMode({{SEna, "Soft"}, {SEls, Languages("en-us", "")}}), "-", "Brushfold 4 - Soft"},
        {"without a medium only the plain name and mark count",
         {{SEna, "Plain"},
          {SEmo, true},
          {SEca, "Portraits"},
          {SElc, Languages("en-us", "Cat")},
          {SEls, Languages("en-us", "Localized")}},
         "-",
         "Brushfold 4 - Plain (modified)"},
        {"placeholders in a name stay as written", withMode({{SEna, "100%1 %2"}}), "-",
         "Brushfold 4 - 100%1 %2"},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.description);
        EXPECT_EQ(filter_->GetSettingDisplayName(c.separator, c.parameters), c.expected);
        // The title takes no separator and is expected to equal the display name with "-", so the
        // window title case is left out.
        if (c.separator == "-")
        {
            EXPECT_EQ(filter_->GetSettingTitle(c.parameters), c.expected);
        }
    }
}

TEST_F(FilterTest, CurrentSettingDisplayNameWithoutFacadeIsEmpty)
{
    // This test creates no facade, so there are no current parameters to describe. In Qt a null
    // string equals an empty one, so either result passes.
    EXPECT_EQ(filter_->GetCurrentSettingDisplayName(QStringLiteral(" -- ")), QString());
}

TEST_F(FilterTest, MediaAndTheirNames)
{
    struct Row
    {
        int id;
        char const* word;
    };
    // Ordered by id, not by word: "Paint" stands under FiOP, before "Pastel", and "PencilSketch"
    // comes after "Pointillism".
    Row const rows[] = {{FiCO, "Comics"},      {FiCP, "ColorPencil"},  {FiIM, "Impasto"},
                        {FiIN, "Ink"},         {FiOP, "Paint"},        {FiPA, "Pastel"},
                        {FiPO, "Pointillism"}, {FiPS, "PencilSketch"}, {FiST, "Stylize"},
                        {FiWA, "Watercolor"}};
    // The list of medium ids is read through the product's own type; the fixture always creates
    // that type, so the cast holds.
    auto const& brushfold = static_cast<Brushfold const&>(*filter_);
    ASSERT_EQ(filter_->GetModeCount(), 10);
    // Stops the test before the loop would index past the end of a shorter list.
    ASSERT_EQ(brushfold.MediumIds().size(), 10u);
    for (size_t i = 0; i < 10; ++i)
    {
        SCOPED_TRACE(rows[i].word);
        // The medium list is ascending, so it matches the table row by row.
        EXPECT_EQ(brushfold.MediumIds()[i], rows[i].id);
        EXPECT_EQ(filter_->GetModeName(rows[i].id), QLatin1String(rows[i].word));
    }
    // An id that is no medium falls back to the filter's name; 0 and FMAF are two such ids.
    EXPECT_EQ(filter_->GetModeName(0), "Brushfold");
    EXPECT_EQ(filter_->GetModeName(FMAF), "Brushfold");
    // The base knows no media, so it answers with its filter name even for an id that the product
    // can name.
    EXPECT_EQ(BaseOnlyFilter().GetModeName(FiOP), "BaseOnly");
}

TEST_F(FilterTest, PresetCategoriesInImportOrder)
{
    // The order is part of the result and must not be sorted: "ColorPencil-LayerEffect" stands
    // before "ColorPencil-Background", while the other media have the background first. The 27
    // entries are two for each of the ten media and seven more: Canvas, Colors, Lighting, Paint,
    // Stylize-Pen, Tone and Vignette.
    QStringList const expected{
        "Canvas",
        "ColorPencil-LayerEffect",
        "ColorPencil-Background",
        "Colors",
        "Comics-Background",
        "Comics-LayerEffect",
        "Impasto-Background",
        "Impasto-LayerEffect",
        "Ink-Background",
        "Ink-LayerEffect",
        "Lighting",
        "Paint",
        "Paint-Background",
        "Paint-LayerEffect",
        "Pastel-Background",
        "Pastel-LayerEffect",
        "PencilSketch-Background",
        "PencilSketch-LayerEffect",
        "Pointillism-Background",
        "Pointillism-LayerEffect",
        "Stylize-Background",
        "Stylize-LayerEffect",
        "Stylize-Pen",
        "Tone",
        "Vignette",
        "Watercolor-Background",
        "Watercolor-LayerEffect",
    };
    QStringList const categories = filter_->GetPresetCategories();
    // Checked first because the lines below index into the list.
    ASSERT_EQ(categories.size(), 27);
    EXPECT_EQ(categories, expected);
    EXPECT_EQ(categories[1], "ColorPencil-LayerEffect");
    EXPECT_EQ(categories[22], "Stylize-Pen");
    EXPECT_TRUE(BaseOnlyFilter().GetPresetCategories().isEmpty());
}

TEST_F(FilterTest, ProductIdentifierEndsWithABlank)
{
    // Building a std::string from a null pointer is undefined, so the test must stop here if there
    // is no identifier.
    ASSERT_NE(filter_->GetProductIdentifier(), nullptr);
    // Compared as std::string, because two char pointers would be compared by address.
    EXPECT_EQ(std::string(filter_->GetProductIdentifier()), "Brushfold 4 Quillmoor ");
}

TEST_F(FilterTest, ProductAnswersAndFolders)
{
    EXPECT_EQ(filter_->GetFilterName(), "Brushfold");
    EXPECT_EQ(filter_->GetSettingsFolderNames(), QStringList{"Brushfold"});
    EXPECT_EQ(BaseOnlyFilter().GetSettingsFolderNames(), QStringList{"BaseOnly"});
    // The product answers with its own mode even when the parameters are empty; the base answers
    // 0.
    EXPECT_EQ(filter_->GetNewLayerMode(FiWA, ParameterMap()), 4);
    EXPECT_EQ(BaseOnlyFilter().GetNewLayerMode(FiWA, ParameterMap()), 0);
    EXPECT_TRUE(filter_->HasInPreviewTool());
    EXPECT_FALSE(BaseOnlyFilter().HasInPreviewTool());
    // The common registration followed the product's with new-layer mode 4 and no intensity.
    EXPECT_NE(ParameterRegistry::Instance().GetType(NLnl), 0);
    // The registry answers with type 0 for an id that nobody registered.
    EXPECT_EQ(ParameterRegistry::Instance().GetType(Intn), 0);
}

TEST_F(FilterTest, PipelinesBelongToTheFilter)
{
    // The cast gives null both for a missing pipeline and for one of another type, so the checks
    // below cover the two cases at once.
    auto* pipeline8 = dynamic_cast<BrushfoldRenderPipeline<unsigned char>*>(filter_->GetPipeline8());
    auto* pipeline16 = dynamic_cast<BrushfoldRenderPipeline<unsigned short>*>(filter_->GetPipeline16());
    ASSERT_NE(pipeline8, nullptr);
    ASSERT_NE(pipeline16, nullptr);
    EXPECT_EQ(pipeline8->GetFilter(), filter_.get());
    EXPECT_EQ(pipeline16->GetFilter(), filter_.get());
    // Each filter has pipelines of its own: caches of two filters never mix.
    auto other = CreateBrushfoldFilter(0);
    // Both filters are alive here, so different addresses really mean different objects and not
    // memory used again.
    EXPECT_NE(other->GetPipeline8(), filter_->GetPipeline8());
}

TEST_F(FilterTest, DefaultsOfProductAndBase)
{
    // An id that is not registered, used to see what happens to foreign entries.
    int const stranger = FourCharId("Zzzz");
    // Starts with a foreign id and a medium that is not the default, so the test can tell a map
    // that is replaced from one that is only filled up.
    ParameterMap product{{stranger, 5}, {FiMO, FiWA}};
    filter_->SetDefaultParameters(product);
    EXPECT_FALSE(product.contains(stranger)) << "the product's defaults hold exactly the registered ids";
    EXPECT_EQ(GetIntParameter(product, FiMO), FiOP);
    // Together with the missing foreign id, the equal count shows that no registered id was left
    // out.
    EXPECT_EQ(product.size(), ParameterRegistry::Instance().Entries().size());

    ParameterMap base{{stranger, 5}, {FiMO, FiWA}};
    // The base writes the registered defaults over the map instead of replacing it. FiMO still
    // returns to its default, because the product filter of the fixture registered it in the
    // shared registry.
    BaseOnlyFilter().SetDefaultParameters(base);
    EXPECT_EQ(GetIntParameter(base, stranger), 5) << "the base keeps ids it does not register";
    EXPECT_EQ(GetIntParameter(base, FiMO), FiOP);
}

TEST_F(FilterTest, PruningKeepsWhatTheMediumSavesAndTheBookkeeping)
{
    int const stranger = FourCharId("Zzzz");
    // Holds the default of each registered id, then real texts and flags, then a foreign id, so
    // that each row below can look for its id in the same full map.
    ParameterMap full;
    filter_->SetDefaultParameters(full);
    full.insert(SEna, "Soft");
    full.insert(SEca, "Portraits");
    full.insert(SEde, "A description");
    full.insert(SEmo, true);
    full.insert(SEus, true);
    full.insert(SEls, Languages("en-us", "Soft"));
    full.insert(stranger, 1);

    ParameterMap unchanged = full;
    // The medium decides which ids are saved, so without it there is nothing to prune by and even
    // the foreign id must stay.
    unchanged.remove(FiMO);
    ParameterMap const before = unchanged;
    filter_->PruneParametersForMode(unchanged);
    EXPECT_EQ(unchanged, before) << "a map without a medium is left alone";

    struct Row
    {
        char const* description;
        int mode;
        int id;
        bool kept;
    };
    // The plain texts and the two flags stay although they are not saved, while the texts by
    // language go. PSau appears twice to show that the same id is dropped for one medium and kept
    // for another.
    Row const rows[] = {
        {"setting name although unsaved", FiOP, SEna, true},
        {"setting category although unsaved", FiOP, SEca, true},
        {"setting description although unsaved", FiOP, SEde, true},
        {"modified mark", FiOP, SEmo, true},
        {"user flag", FiOP, SEus, true},
        {"multi-language name", FiOP, SEls, false},
        {"multi-language category", FiOP, SElc, false},
        {"multi-language description", FiOP, SEld, false},
        {"suppress final rendering", FiOP, Jzsf, false},
        {"new layer option", FiOP, NLnl, false},
        {"unregistered id", FiOP, stranger, false},
        {"random seed of every medium", FiOP, RndS, true},
        {"pencil-sketch colour option for oil paint", FiOP, PSau, false},
        {"pencil-sketch colour option for pencil sketch", FiPS, PSau, true},
        {"the medium itself", FiPS, FiMO, true},
    };
    for (auto const& row : rows)
    {
        SCOPED_TRACE(row.description);
        // Pruning changes the map in place, so each row needs a fresh copy.
        ParameterMap map = full;
        map.insert(FiMO, row.mode);
        filter_->PruneParametersForMode(map);
        EXPECT_EQ(map.contains(row.id), row.kept);
        if (row.kept)
        {
            // Pruning may remove entries but not change them. The medium is compared with the
            // row's mode, because the row put it into the copy while the full map still holds the
            // default.
            EXPECT_EQ(map.value(row.id), row.id == FiMO ? QVariant(row.mode) : full.value(row.id));
        }
    }
}

TEST_F(FilterTest, InputAreas)
{
    IntRect input;
    // The product asks for 1000000 pixels more on each side: 10 - 1000000 = -999990 on the left
    // and 30 + 1000000 = 1000030 on the right. The result is not cut to the 100 by 100 area passed
    // beside it.
    filter_->GetInputRect(IntRect(10, 20, 30, 40), IntRect(0, 0, 100, 100), ParameterMap(), input, 1.0);
    EXPECT_EQ(input, IntRect(-999990, -999980, 1000030, 1000040));

    BaseOnlyFilter base;
    struct Row
    {
        char const* description;
        IntRect area;
    };
    Row const rows[] = {{"an ordinary area", IntRect(10, 20, 30, 40)},
                        {"an empty area", IntRect(5, 5, 5, 5)}};
    for (auto const& row : rows)
    {
        SCOPED_TRACE(row.description);
        // Filled with other numbers first, so a call that leaves the result untouched cannot pass.
        IntRect result(1, 2, 3, 4);
        // The scale of 0.5 must have no effect, and an empty area must come back empty instead of
        // growing.
        base.GetInputRect(row.area, IntRect(0, 0, 100, 100), ParameterMap(), result, 0.5);
        EXPECT_EQ(result, row.area);
    }

    QSize output;
    // The output keeps the size of the input, here 640 by 480.
    filter_->GetOutputSize(2, ParameterMap(), QSize(640, 480), output);
    EXPECT_EQ(output, QSize(640, 480));
}

TEST_F(FilterTest, UpgradeMarkAppendsToTheCurrentLanguageOnly)
{
    ParameterMap map;
    // Two languages, so the test can see that only the text of the current one changes.
    QVariantMap categories;
    categories.insert("en-us", "Portraits");
    categories.insert("de-de", "Porträts");
    map.insert(SElc, categories);

    filter_->MarkSettingUpgraded(map, QStringLiteral("Brushfold"));
    EXPECT_EQ(GetMapParameter(map, SElc).value("en-us").toString(), "Portraits - Upgraded");
    // The mark is not recognised when it is already there: a second call adds it again, so a
    // caller must mark a setting once per upgrade.
    filter_->MarkSettingUpgraded(map, QStringLiteral("Brushfold"));
    EXPECT_EQ(GetMapParameter(map, SElc).value("en-us").toString(), "Portraits - Upgraded - Upgraded");
    EXPECT_EQ(GetMapParameter(map, SElc).value("de-de").toString(), QString::fromUtf8("Porträts"));

    ParameterMap empty;
    filter_->MarkSettingUpgraded(empty, QStringLiteral("Brushfold"));
    // Without a category there is nothing to append to, so the mark stands alone without a leading
    // " - ". Comparing whole maps also shows that no other language was added.
    EXPECT_EQ(GetMapParameter(empty, SElc), Languages("en-us", "Upgraded"));

    ParameterMap base = map;
    // The base leaves the parameters as they are; only the product marks a setting.
    BaseOnlyFilter().MarkSettingUpgraded(base, QStringLiteral("Brushfold"));
    EXPECT_EQ(base, map);
}

TEST_F(FilterTest, UpgradeMarkInALanguageWithoutTextsGoesOnTheShownOnes)
{
    // A setting with English texts only, read as the program reads it: the shown texts resolved.
    ParameterMap read;
    // Name, category and description exist in English only, so under the two locales below the
    // current language has no entry at first.
    read.insert(SEls, Languages("en-us", "Soft"));
    read.insert(SElc, Languages("en-us", "Portraits"));
    read.insert(SEld, Languages("en-us", "Gentle light"));
    struct Case
    {
        char const* description;
        QLocale locale;
        // The key under which texts of this locale are stored: the locale's name in lower case
        // with a hyphen, so de_DE becomes "de-de".
        QString tag;
    };
    Case const cases[] = {{"C", QLocale::c(), "c"},
                          {"de_DE", QLocale(QLocale::German, QLocale::Germany), "de-de"}};
    // The other tests of the suite read in English, also after a failed case.
    struct EnglishAfterwards
    {
        // A failed ASSERT returns from the test function, and the destructor runs on that way out
        // as well.
        ~EnglishAfterwards() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    } const restore;
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.description);
        QLocale::setDefault(c.locale);
        ParameterMap map = read;
        // Must come before the mark: it puts the texts to be shown into the map, and the mark is
        // then added to those. In the German case "Portraits" is found through the English entry
        // and becomes "Portraits - Upgraded" under "de-de".
        ASSERT_TRUE(SettingFileXml::ResolveLocalizedNames(map));
        filter_->MarkSettingUpgraded(map, QStringLiteral("Brushfold"));
        EXPECT_EQ(filter_->GetLocalizedCategory(map, 0), "Portraits - Upgraded");
        // The mark goes on the category alone; the name stays as it was.
        EXPECT_EQ(filter_->GetLocalizedSettingName(map, 0), "Soft");
        // The current language gets complete texts, so that a saved file keeps the mark.
        EXPECT_EQ(GetMapParameter(map, SEls).value(c.tag).toString(), "Soft");
        EXPECT_EQ(GetMapParameter(map, SEld).value(c.tag).toString(), "Gentle light");
        // The English entry supplied the text but must not get the mark, which belongs to the
        // current language only.
        EXPECT_EQ(GetMapParameter(map, SElc).value("en-us").toString(), "Portraits");
        EXPECT_EQ(GetMapParameter(map, SEls).value("en-us").toString(), "Soft");
    }
}

TEST_F(FilterTest, PreviousVersionFolders)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QByteArray const previousXdg = qgetenv("XDG_DATA_HOME");
    // On Linux, Qt takes the application data folder from this variable, so the expected paths can
    // be written down and the real home folder stays out of the test.
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path() + "/data"));
    QDir().mkpath(home.path() + "/data");
    QString const support = home.path() + "/data";

    struct Row
    {
        char const* description;
        QString userFolder; ///< empty: the preference is not set
        QString folderName;
        QStringList expected;
    };
    // Without a user folder preference both places are the same, and the path is listed once. With
    // one, the application support folder comes first and the user folder second. Each path ends
    // with a slash, and in the last case the folder name A\B is expected as A/B.
    Row const rows[] = {
        {"user folder is the application support folder",
         QString(),
         "Brushfold",
         {support + "/Quillmoor/Brushfold 3/Brushfold/"}},
        {"preset category", QString(), "Stylize-Pen", {support + "/Quillmoor/Brushfold 3/Stylize-Pen/"}},
        {"a user folder of its own",
         home.path() + "/mine",
         "Brushfold",
         {support + "/Quillmoor/Brushfold 3/Brushfold/",
          home.path() + "/mine/Quillmoor/Brushfold 3/Brushfold/"}},
        {"backslashes become slashes", QString(), "A\\B", {support + "/Quillmoor/Brushfold 3/A/B/"}},
    };
    for (auto const& row : rows)
    {
        SCOPED_TRACE(row.description);
        {
            // The inner block ends the settings object before the filter is asked, so the
            // preference is written by then.
            QSettings settings;
            // An empty entry in the table means the key is absent, so it is removed rather than
            // stored as an empty text; this also clears what the row before had set.
            if (row.userFolder.isEmpty())
                settings.remove("User Folder");
            else
                settings.setValue("User Folder", row.userFolder);
        }
        EXPECT_EQ(filter_->GetPreviousVersionSettingsFolders(row.folderName), row.expected);
    }
    // Removes the last row's user folder, which would otherwise reach the tests that follow.
    testapp::ClearSettings();
    // A null array means the variable was not set before, so it is removed again instead of being
    // left empty.
    if (previousXdg.isNull())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", previousXdg);
}

} // namespace
