// Every medium at the factory setting of its own with the heaviest paper, 8 and 16 bits: the saved
// picture depends on the setting, the photograph and the seed only, never on how many tasks draw it
// or how the image is cut into blocks. The golden suite holds the product's defaults to the same.

#include "render/parameters/ParameterIds.h"
#include "render/settings/SettingFileXml.h"
#include "tests/support/FixtureTextures.h"
#include "tests/support/MediaRegistration.h"
#include "tests/support/MediaTest.h"
#include "tests/support/MediumHarness.h"
#include "tests/support/SyntheticPhotos.h"
#include "tests/support/TestApplication.h"

#include <QDir>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{

using namespace ParamId;

class FactorySplit : public harness::MediaTest
{
protected:
    harness::FixtureTextures textures_;
    harness::HostSession host_;
};

/// The medium's complete factory setting with the largest paper amount ('CVpa', paper texture on),
/// as the build wrote it; its file name in `name`.
ParameterMap HeaviestPaper(int medium, std::string& name)
{
    QDir const folder(QStringLiteral(BRUSHFOLD_FACTORY_SETTINGS_DIR "/Brushfold"));
    ParameterMap best;
    for (QString const& file : folder.entryList({QStringLiteral("*.f1s")}, QDir::Files, QDir::Name))
    {
        ParameterMap map;
        if (!SettingFileXml::ReadParametersFromFile(folder.filePath(file), map))
            continue;
        if (GetIntParameter(map, FiMO) != medium || GetIntParameter(map, CVpt) == CVp0)
            continue;
        if (best.isEmpty() || GetIntParameter(map, CVpa) > GetIntParameter(best, CVpa))
        {
            best = map;
            name = file.toStdString();
        }
    }
    return best;
}

TEST_F(FactorySplit, NoMediumShowsTheSplitIntoTasksOrBlocksAtAFactorySettingWithPaper)
{
    for (int const medium : harness::RegisteredMedia())
    {
        std::string name;
        ParameterMap const setting = HeaviestPaper(medium, name);
        ASSERT_GT(GetIntParameter(setting, CVpa), 0) << ParameterIdToText(medium).toStdString();
        for (int bytes : {1, 2})
        {
            SCOPED_TRACE(name + (bytes == 1 ? " 8 bits" : " 16 bits"));
            harness::FinalRender r;
            // Several 512-pixel blocks each way.
            r.source = harness::MakePhoto(720, 600, bytes);
            r.organization = harness::PhotoLayout().Organization();
            r.parameters = setting;
            std::vector<harness::SplitDifference> const rows = harness::SplitDifferences(r);
            ASSERT_FALSE(rows.empty()) << "the render with one task in one block";
            for (harness::SplitDifference const& row : rows)
                EXPECT_EQ(row.samples, 0) << row.Describe();
        }
    }
}

} // namespace
