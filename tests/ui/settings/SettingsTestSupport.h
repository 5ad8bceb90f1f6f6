/*
 * Prepares a settings manager over the factory files for tests that render. The environment
 * variable and the user folder preference are set before the filter and the manager are created,
 * and the manager goes before the filter. TearDown restores the variable and clears the
 * preferences; the locale and the thread count stay as SetUp left them.
 */
#pragma once

#include "render/filter/GeneralFilter.h"
#include "render/settings/SettingsManager.h"
#include "tests/support/MediaRegistration.h"
#include "tests/ui/controls/ControlTestSupport.h"
#include "tests/ui/settings/RampHost.h"

#include <QLocale>
#include <QTemporaryDir>
#include <QThreadPool>
#include <memory>

namespace settingstest
{

/// The catalogue of the factory tree the build writes, with every medium registered, a private
/// user folder and the facade over a RampHost: what a test needs to render real thumbnails.
class RenderingCatalogueTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(harness::RegisterMedia()); }

    void SetUp() override
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // Raises the count and never lowers it: 2 becomes 4, 16 stays 16.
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
        // A null array means the variable was not set at all, so it is removed again and not left
        // behind empty.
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
