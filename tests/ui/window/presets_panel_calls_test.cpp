// The window built with its whole interface drives the real presets panel over the window's
// catalogue: the panel's reset button reaches the window, which loads the neutral setting with the
// panel's filters reset, so no earlier search or view hides the setting it selects; the panel's
// grip widens it in its pane as far as the window allows.

#include "media/MediaCatalog.h"
#include "render/parameters/ParameterIds.h"
#include "render/product/ProductIdentity.h"
#include "tests/app/AppTestSupport.h"
#include "tests/ui/window/flow_support.h"
#include "ui/scene/PreviewView.h"
#include "ui/settings/LineEditWithButton.h"
#include "ui/settings/ResizeHandler.h"
#include "ui/settings/SettingsScene.h"
#include "ui/settings/SettingsWidget.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace
{

class PresetsPanelCalls : public flowtest::FacadeFixture
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(RegisterAllMedia()); }

    void SetUp() override
    {
        FacadeFixture::SetUp();
        ParameterMap neutral = Current();
        SetParameter(neutral, ParamId::Brgh, 5);
        ASSERT_TRUE(catalogue.Write(GetDefaultSettingName(), GetFactoryDefaultSettingName(), neutral));
        ASSERT_TRUE(catalogue.Write(QStringLiteral("Portraits"), QStringLiteral("Soft"), Current()));
        catalogue.Rescan();
        window = std::make_unique<flowtest::FlowWindow>();
        window->services->catalogue = &catalogue.manager;
        window->InitializeUI();
    }
    void TearDown() override
    {
        window.reset();
        FacadeFixture::TearDown();
    }

    flowtest::TestCatalogue catalogue;
    std::unique_ptr<flowtest::FlowWindow> window;
};

TEST_F(PresetsPanelCalls, ResetLoadsTheNeutralSettingWithTheFiltersReset)
{
    SettingsWidget* panel = window->SettingsBrowser();
    ASSERT_NE(panel, nullptr);
    ASSERT_EQ(panel->Manager(), &catalogue.manager) << "the panel shows the window's catalogue";
    SettingsScene* scene = panel->Scene();
    QString const neutralKey = catalogue.Key(GetDefaultSettingName(), GetFactoryDefaultSettingName());
    ASSERT_FALSE(neutralKey.isEmpty());

    // The user's own view, narrowed by a search that the neutral setting does not match.
    QTest::mouseClick(panel->userButton, Qt::LeftButton);
    panel->searchField->setText(QStringLiteral("Soft"));

    QTest::mouseClick(panel->resetButton, Qt::LeftButton);
    EXPECT_EQ(GetIntParameter(Current(), ParamId::Brgh), 5);
    EXPECT_EQ(GetStringParameter(Current(), ParamId::SEna), GetFactoryDefaultSettingName());
    EXPECT_TRUE(panel->searchField->text().isEmpty());
    EXPECT_TRUE(panel->allButton->isChecked());
    EXPECT_FALSE(panel->userButton->isChecked());
    EXPECT_EQ(scene->viewMode, 0);
    EXPECT_EQ(scene->SelectedKey(), neutralKey);
}

TEST_F(PresetsPanelCalls, TheGripWidensThePanelInItsPaneUpToTheWindowsMaximum)
{
    // The preview may give up its room, so the window's maximum exceeds the panel's first width.
    window->View()->setMinimumWidth(0);
    window->showNormal();
    window->resize(1000, 650);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QCoreApplication::processEvents();
    ASSERT_EQ(window->width(), 1000);
    SettingsWidget* panel = window->SettingsBrowser();
    ResizeHandler* grip = panel->resizeHandle;
    ASSERT_TRUE(QTest::qWaitFor([&] { return grip->isVisible() && panel->width() > 0; }, 10000));
    int const start = panel->width();
    int const maximum = window->MaxSettingsPanelWidth();
    ASSERT_GT(maximum, start) << "room to grow in " << window->width();

    QPoint const press = grip->mapToGlobal(grip->rect().center());
    auto send = [grip](QEvent::Type type, QPoint global, Qt::MouseButtons buttons)
    {
        QMouseEvent event(type, grip->mapFromGlobal(global), global, Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(grip, &event);
    };
    send(QEvent::MouseButtonPress, press, Qt::LeftButton);
    send(QEvent::MouseMove, press + QPoint(2000, 0), Qt::LeftButton);
    send(QEvent::MouseButtonRelease, press + QPoint(2000, 0), Qt::NoButton);
    // The pane lays the panel out again on its next turn.
    EXPECT_TRUE(QTest::qWaitFor([&] { return panel->width() == maximum; }, 10000))
        << start << " -> " << panel->width() << ", the window allows " << maximum;
}

} // namespace

BRUSHFOLD_CONTROL_TEST_MAIN

#include "moc_flow_support.cpp"
