#pragma once

#include "render/filter/GeneralFilter.h"
#include "render/settings/SettingsManager.h"
#include "tests/support/FakeHostAdapter.h"
#include "tests/support/MediaRegistration.h"
#include "tests/ui/controls/ControlTestSupport.h"

#include <QLocale>
#include <QTemporaryDir>
#include <QThreadPool>
#include <atomic>
#include <memory>

namespace settingstest
{

/// A host whose image is a fixed colour ramp; its image id, host kind and the result of its
/// scaled reads are the test's to switch.
class RampHost : public testhost::FakeHostAdapter
{
public:
    RampHost() { layerRect = IntRect(0, 0, 400, 300); }
    PixelOrganization GetPixelOrganization(std::shared_ptr<JzImageBuffer> const&) override
    {
        return PixelOrganization(ColorSpace::RGB, 3, false);
    }
    int GetCurrentImageID() override { return imageId; }
    int GetHostKind() override { return hostKind; }
    IntRect GetSelectionRect() override { return selection.Width() > 0 ? selection : layerRect; }
    int ReadScaledSourcePixelsCached(Image<unsigned char>& target, Vector2<int> const&, bool) override
    {
        ++reads;
        return readResult != 0 ? readResult : Fill(target.buffer);
    }
    int ReadScaledSourcePixels(JzImageBuffer& target, Vector2<int> const&) override { return Fill(target); }

    std::atomic<int> reads{0};
    int imageId = 1;
    int hostKind = 1;
    int readResult = 0;
    IntRect selection;

private:
    static int Fill(JzImageBuffer& target)
    {
        for (int y = target.bounds.y0; y < target.bounds.y1; ++y)
        {
            unsigned char* row = target.data + static_cast<ptrdiff_t>(y - target.bounds.y0) * target.rowBytes;
            for (int x = 0; x < target.bounds.Width(); ++x)
                for (int c = 0; c < target.channels; ++c)
                    row[x * target.bytesPerPixel + c] =
                        static_cast<unsigned char>((x * 5 + y * 3 + c * 60) % 256);
        }
        return 0;
    }
};

/// The catalogue of the factory tree the build writes, with every medium registered, a private
/// user folder and the facade over a RampHost: what a test needs to render real thumbnails.
class RenderingCatalogueTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(harness::RegisterMedia()); }

    void SetUp() override
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        if (QThreadPool::globalInstance()->maxThreadCount() < 4)
            QThreadPool::globalInstance()->setMaxThreadCount(4);
        previousAppData_ = qgetenv("BRUSHFOLD_APP_DATA");
        qputenv("BRUSHFOLD_APP_DATA", BRUSHFOLD_FACTORY_SETTINGS_DIR);
        controltest::ClearPreferences();
        QSettings().setValue("User Folder", temp_.path());
        interface_ = CreateGeneralFilter(&host_, 0);
        ASSERT_NE(interface_, nullptr);
        manager_ = std::make_unique<SettingsManager>(&SettingsManager::FacadeFactoryFolder,
                                                     &SettingsManager::FacadeUserFolder);
    }

    void TearDown() override
    {
        manager_.reset();
        DestroyGeneralFilter(interface_);
        controltest::ClearPreferences();
        if (previousAppData_.isNull())
            qunsetenv("BRUSHFOLD_APP_DATA");
        else
            qputenv("BRUSHFOLD_APP_DATA", previousAppData_);
    }

    QTemporaryDir temp_;
    QByteArray previousAppData_;
    RampHost host_;
    IGeneralFilter* interface_ = nullptr;
    std::unique_ptr<SettingsManager> manager_;
};

} // namespace settingstest
