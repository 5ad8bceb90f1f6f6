/*
 * Makes one screenshot once the base driver reports the window ready. The setting, medium, split
 * mode and zoom are applied in that order, another settled preview is awaited, and the window is
 * then grabbed, saved and described on the standard output. The medium follows the setting because
 * a setting can bring a medium of its own. A step that cannot be done calls Fail and answers
 * false, which stops the chain, so no picture is written of a window that was only partly set up.
 */
#include "tools/screenshot/ShotDriver.h"

#include "app/application/StandaloneHostApplication.h"
#include "render/application/PreferenceKeys.h"
#include "render/filter/GeneralFilter.h"
#include "render/parameters/ParameterIds.h"
#include "render/settings/SettingFileXml.h"
#include "render/settings/SettingsManager.h"
#include "ui/controls/ComboBox.h"
#include "ui/controls/ListBoxControl.h"
#include "ui/preview/PreviewTile.h"
#include "ui/product/BrushfoldDialog.h"
#include "ui/scene/Preview.h"
#include "ui/scene/PreviewView.h"
#include "ui/scene/ThumbnailWidget.h"
#include "ui/settings/ThumbnailFactory.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QImage>
#include <QMenu>
#include <QPixmap>
#include <cmath>
#include <cstdio>

namespace
{

// Position first, then size: a rectangle at 10, 40 that is 800 wide and 600 high reads "10 40 800
// 600".
QString RectText(QRect const& rect)
{
    return QStringLiteral("%1 %2 %3 %4").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

/// The tool bar's split selector: the one combo box of the window whose five items are pictures
/// without text (the window names no accessor for it).
QComboBox* FindSplitSelector(QWidget* window)
{
    QComboBox* found = nullptr;
    for (QComboBox* combo : window->findChildren<QComboBox*>())
    {
        if (combo->count() != 5)
            continue;
        bool picturesOnly = true;
        for (int i = 0; i < combo->count(); ++i)
            picturesOnly = picturesOnly && combo->itemText(i).isEmpty() && !combo->itemIcon(i).isNull();
        if (!picturesOnly)
            continue;
        // A second match makes the answer null: with two candidates the caller reports a failure
        // instead of changing a combo box that may be the wrong one.
        if (found)
            return nullptr;
        found = combo;
    }
    return found;
}

} // namespace

namespace
{

LiveWindowDriver::Options DriverOptions(ShotOptions const& shot)
{
    LiveWindowDriver::Options options;
    options.size = shot.size;
    options.timeoutSeconds = shot.timeoutSeconds;
    options.tasks = shot.tasks;
    options.tool = QStringLiteral("brushfold-screenshot");
    return options;
}

} // namespace

// The base class is built before shot_, so DriverOptions still reads the options before they are
// moved from.
ShotDriver::ShotDriver(StandaloneHostApplication& application, ShotOptions options, QObject* parent)
    : LiveWindowDriver(application, DriverOptions(options), parent), shot_(std::move(options))
{
}

void ShotDriver::WindowReady()
{
    if (!ApplySetting() || !ApplyMedium() || !ApplySplitMode() || !ApplyZoom())
        return;
    // A pass after the choices even when none of them changed anything, so the wait below
    // always has one to wait for.
    window_->UpdateView();
    // No pass count is given, so only a pass that finishes after this call ends the wait; the one
    // from before the choices does not count.
    WaitForSettledPreview(QStringLiteral("the full-resolution preview pass, the navigator and the settings "
                                         "browser's thumbnails after the shot's setting, medium, split mode "
                                         "and zoom"),
                          [this] { WriteShot(); });
}

bool ShotDriver::ApplySetting()
{
    // Checked even when no setting was asked for, because ApplyMedium and WriteShot read the
    // filter's parameters without a check of their own.
    if (!GeneralFilterInstance)
    {
        Fail(QStringLiteral("The application has no filter."));
        return false;
    }
    if (!shot_.setting.isEmpty())
    {
        // ParseShotOptions lets through exactly one slash, neither first nor last, so both parts
        // have text: "Landscapes/Poster" has it at 10 and splits into "Landscapes" and "Poster".
        int const slash = shot_.setting.indexOf(QLatin1Char('/'));
        QString const category = shot_.setting.left(slash);
        QString const name = shot_.setting.mid(slash + 1);
        SettingsManager& catalogue = SettingsManager::Instance();
        QString const key = catalogue.FindSettingKey(category, name, false);
        if (key.isEmpty())
        {
            Fail(QStringLiteral("There is no factory setting '%1' in category '%2'.").arg(name, category));
            return false;
        }
        // As a click in the settings browser loads it: selected there too.
        if (catalogue.LoadSettingByKey(key, true) != 0)
        {
            Fail(QStringLiteral("The factory setting '%1' cannot be read.").arg(shot_.setting));
            return false;
        }
    }
    else if (!shot_.settingFile.isEmpty())
    {
        // The file is read into a map of its own, so an unreadable one fails before LoadSetting is
        // called on the filter.
        ParameterMap setting;
        if (!SettingFileXml::ReadParametersFromFile(shot_.settingFile, setting))
        {
            Fail(QStringLiteral("The setting file '%1' cannot be read.").arg(shot_.settingFile));
            return false;
        }
        // Must be in the map before LoadSetting receives it; set afterwards, it would come too
        // late for that call.
        SetParameter(setting, ParamId::SEus, true);
        if (GeneralFilterInstance->LoadSetting(setting) != 0)
        {
            Fail(QStringLiteral("The setting file '%1' cannot be applied.").arg(shot_.settingFile));
            return false;
        }
    }
    return true;
}

bool ShotDriver::ApplyMedium()
{
    if (shot_.medium == 0)
        return true;
    // The style selector, chosen as a user chooses it: the parameter flow takes it from there.
    ListBoxControl* selector = nullptr;
    // Several controls can be registered for the parameter. Those that are no list box are passed
    // over, and the last list box found is used.
    for (ParameterControl* control : window_->KeyControls().values(ParamId::FiMO))
        if (auto* list = qobject_cast<ListBoxControl*>(control))
            selector = list;
    // The item is looked up by its stored value, not its text; -1 stands both for a missing
    // selector and for one that lacks this medium.
    int const index = selector ? selector->ComboBox()->findData(shot_.medium) : -1;
    if (index < 0)
    {
        Fail(QStringLiteral("The window has no style selector offering %1.").arg(MediumName(shot_.medium)));
        return false;
    }
    selector->ComboBox()->setCurrentIndex(index);
    // The index call returns nothing, and Qt signals no change when the index was already current.
    // Reading the parameter back covers both cases: it must hold the medium, however it came to.
    if (GetIntParameter(GeneralFilterInstance->currentParameters, ParamId::FiMO) != shot_.medium)
    {
        Fail(QStringLiteral("Choosing %1 in the style selector did not change the medium.")
                 .arg(MediumName(shot_.medium)));
        return false;
    }
    return true;
}

bool ShotDriver::ApplySplitMode()
{
    if (shot_.splitMode < 0)
        return true;
    QComboBox* const selector = FindSplitSelector(window_);
    if (!selector)
    {
        Fail(QStringLiteral("The window's split selector was not found."));
        return false;
    }
    // The mode number doubles as the item's index. SplitModeFromName gives 0 to 4 and
    // FindSplitSelector accepts only a box of five items, so the index is in range.
    selector->setCurrentIndex(shot_.splitMode);
    // The scene is asked, not the selector, since only the scene shows that the choice reached the
    // preview.
    if (window_->PreviewScene()->SplitMode() != shot_.splitMode)
    {
        Fail(QStringLiteral("The split selector did not set split mode %1.").arg(shot_.splitMode));
        return false;
    }
    return true;
}

bool ShotDriver::ApplyZoom()
{
    // Unlike the other choices, zoom is applied even when none was named: an empty one becomes
    // "fit".
    QString const zoom = shot_.zoom.isEmpty() ? QStringLiteral("fit") : shot_.zoom;
    PreviewView* const view = window_->View();
    if (zoom == QLatin1String("fit"))
    {
        view->ZoomFit();
        return true;
    }
    if (zoom == QLatin1String("1:1"))
    {
        view->ZoomOneToOne();
        return true;
    }
    // Collects the names for the failure message; without a zoom menu it stays at these two.
    QStringList offered{QStringLiteral("fit"), QStringLiteral("1:1")};
    if (QMenu* const menu = window_->ZoomMenu())
    {
        for (QAction* action : menu->actions())
        {
            // The entry's text must match exactly, so "1:2" is found but "1 : 2" is not.
            if (action->text() == zoom)
            {
                action->trigger();
                return true;
            }
            offered << action->text();
        }
    }
    Fail(QStringLiteral("The zoom '%1' is none of %2.").arg(zoom, offered.join(QStringLiteral(", "))));
    return false;
}

void ShotDriver::WriteShot()
{
    // The grab shows the main window alone: a dialog open over it (a first-run question, a
    // message) would not be in the picture, yet the window would be waiting for it.
    for (QWidget* other : QApplication::topLevelWidgets())
    {
        // Hidden windows, tool tips and popups do not count. The check comes before the grab, so a
        // blocked window leaves no file behind.
        Qt::WindowType const type = other->windowType();
        if (other != window_ && other->isVisible() && type != Qt::ToolTip && type != Qt::Popup)
        {
            Fail(QStringLiteral("A window is open over the main window: %1 \"%2\".")
                     .arg(QString::fromLatin1(other->metaObject()->className()), other->windowTitle()));
            return;
        }
    }
    QImage const shot = window_->grab().toImage();
    // A window does not shrink below its minimum: with the 1000x650 named in the usage text,
    // --size 800x600 passes the parser and is refused here.
    if (shot.size() != shot_.size)
    {
        Fail(QStringLiteral("The window is %1x%2, not the %3x%4 asked for (its smallest size is %5x%6).")
                 .arg(shot.width())
                 .arg(shot.height())
                 .arg(shot_.size.width())
                 .arg(shot_.size.height())
                 .arg(window_->minimumWidth())
                 .arg(window_->minimumHeight()));
        return;
    }
    QFileInfo const target(shot_.output);
    QDir().mkpath(target.absolutePath());
    // The format is named, so the file is a PNG whatever the suffix of the output name. A folder
    // that mkpath could not make also shows up as a failure here.
    if (!shot.save(shot_.output, "PNG"))
    {
        Fail(QStringLiteral("'%1' cannot be written.").arg(shot_.output));
        return;
    }
    // Printed only after the file is saved. The values come from the window and the filter, not
    // from the options, so they also tell what a setting or default brought along.
    PrintLine(QStringLiteral("window: %1 %2").arg(shot.width()).arg(shot.height()));
    PrintLine(QStringLiteral("preview: %1").arg(RectText(ViewportInWindow())));
    PrintLine(QStringLiteral("image: %1").arg(RectText(ImageInWindow())));
    PrintLine(QStringLiteral("zoom: %1").arg(window_->PreviewScene()->Zoom()));
    PrintLine(QStringLiteral("medium: %1")
                  .arg(MediumName(GetIntParameter(GeneralFilterInstance->currentParameters, ParamId::FiMO))));
    PrintLine(QStringLiteral("split: %1").arg(static_cast<int>(window_->PreviewScene()->SplitMode())));
    // Thumbnails still queued are reported but do not fail the shot.
    if (int const left = ThumbnailFactory::Instance().QueuedCount())
        PrintLine(QStringLiteral("thumbnails not made: %1").arg(left));
    Succeed();
}
