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
#include <QSettings>
#include <cmath>
#include <cstdio>

namespace
{

void PrintLine(QString const& text)
{
    std::fprintf(stdout, "%s\n", text.toLocal8Bit().constData());
    std::fflush(stdout);
}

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
        if (found)
            return nullptr;
        found = combo;
    }
    return found;
}

} // namespace

ShotDriver::ShotDriver(StandaloneHostApplication& application, ShotOptions options, QObject* parent)
    : QObject(parent), application_(application), options_(std::move(options))
{
    deadline_.setSingleShot(true);
    connect(&deadline_, &QTimer::timeout, this, &ShotDriver::OnDeadline);
    quiet_.setSingleShot(true);
    connect(&quiet_, &QTimer::timeout, this, &ShotDriver::QuietSpellOver);
}

void ShotDriver::Start()
{
    PrepareStoredState();
    waitingFor_ = QStringLiteral("the main window to open");
    deadline_.start(options_.timeoutSeconds * 1000);
    // The application opens its window on a later turn of the event loop; its first showing
    // tells that it is there.
    application_.installEventFilter(this);
}

void ShotDriver::PrepareStoredState()
{
    // A fresh settings folder is a first run: the usage-report consent and the import of an
    // earlier version's settings would put dialogs over the shot. Both count as answered.
    QSettings settings;
    settings.beginGroup(QLatin1String(preferences::kFilterDialog));
    if (!settings.contains(QLatin1String(preferences::kAnalyticsEnabled)))
        settings.setValue(QLatin1String(preferences::kAnalyticsEnabled), false);
    if (!settings.contains(QLatin1String(preferences::kUserSettingsImported)))
        settings.setValue(QLatin1String(preferences::kUserSettingsImported), true);
}

bool ShotDriver::eventFilter(QObject* watched, QEvent* event)
{
    if (!window_ && event->type() == QEvent::Show && watched->inherits("FilterWindow"))
    {
        application_.removeEventFilter(this);
        QTimer::singleShot(0, this, &ShotDriver::TakeWindow);
    }
    else if (window_ && watched == window_->Navigator() && event->type() == QEvent::MetaCall)
    {
        // The navigator's thumbnail arrives as a queued call; look again once it has been taken.
        QTimer::singleShot(0, this, &ShotDriver::CheckSettled);
    }
    return false;
}

void ShotDriver::Fail(QString const& reason)
{
    if (status_ >= 0)
        return;
    status_ = 1;
    deadline_.stop();
    quiet_.stop();
    std::fprintf(stderr, "brushfold-screenshot: %s\n", reason.toLocal8Bit().constData());
    QCoreApplication::exit(1);
}

void ShotDriver::TakeWindow()
{
    window_ = qobject_cast<FilterWindow*>(application_.GetMainWindow());
    if (!window_ || !qobject_cast<BrushfoldDialog*>(window_.data()))
    {
        Fail(QStringLiteral("The application did not open the product's main window."));
        return;
    }
    Preview* const scene = window_->PreviewScene();
    ThumbnailWidget* const navigator = window_->Navigator();
    if (!scene || !window_->View() || !navigator)
    {
        Fail(QStringLiteral("The main window has no preview or no navigator."));
        return;
    }
    // A modal box over the shot would wait for a click that never comes.
    scene->SetErrorPresenter([this](QString const& message)
                             { Fail(QStringLiteral("The preview failed: %1").arg(message)); });
    navigator->SetMessagePresenter([this](QString const& message)
                                   { Fail(QStringLiteral("The navigator failed: %1").arg(message)); });
    if (options_.tasks > 0)
        scene->Renderer().SetTaskCount(options_.tasks);

    connect(window_, &FilterWindow::FilterStep1, this, &ShotDriver::OnPassStarted);
    connect(window_, &FilterWindow::FilterStep2, this,
            [this]
            {
                secondStepPending_ = false;
                CheckSettled();
            });
    connect(window_, &FilterWindow::rerunFilterComingSoon, &quiet_, &QTimer::stop);
    // Connected after the window's own connection, so the navigator has started its thumbnail
    // (or found nothing to do) when OnPassDone looks at it.
    connect(scene, &Preview::PreviewProcessingDone, this, &ShotDriver::OnPassDone);
    navigator->installEventFilter(this);
    connect(&ThumbnailFactory::Instance(), &ThumbnailFactory::thumbnailFinished, this,
            &ShotDriver::CheckSettled);

    // Without a window manager a maximised window keeps its minimum size; the shot's size is
    // asked for directly.
    window_->showNormal();
    window_->resize(options_.size);
    WaitForSettledPreview(QStringLiteral("the first full-resolution preview pass, the navigator and the "
                                         "settings browser's thumbnails"),
                          [this] { ApplyShotChoices(); });
}

void ShotDriver::ApplyShotChoices()
{
    if (!ApplySetting() || !ApplyMedium() || !ApplySplitMode() || !ApplyZoom())
        return;
    // A pass after the choices even when none of them changed anything, so the wait below
    // always has one to wait for.
    window_->UpdateView();
    WaitForSettledPreview(QStringLiteral("the full-resolution preview pass, the navigator and the settings "
                                         "browser's thumbnails after the shot's setting, medium, split mode "
                                         "and zoom"),
                          [this] { WriteShot(); });
}

bool ShotDriver::ApplySetting()
{
    if (!GeneralFilterInstance)
    {
        Fail(QStringLiteral("The application has no filter."));
        return false;
    }
    if (!options_.setting.isEmpty())
    {
        int const slash = options_.setting.indexOf(QLatin1Char('/'));
        QString const category = options_.setting.left(slash);
        QString const name = options_.setting.mid(slash + 1);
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
            Fail(QStringLiteral("The factory setting '%1' cannot be read.").arg(options_.setting));
            return false;
        }
    }
    else if (!options_.settingFile.isEmpty())
    {
        ParameterMap setting;
        if (!SettingFileXml::ReadParametersFromFile(options_.settingFile, setting))
        {
            Fail(QStringLiteral("The setting file '%1' cannot be read.").arg(options_.settingFile));
            return false;
        }
        SetParameter(setting, ParamId::SEus, true);
        if (GeneralFilterInstance->LoadSetting(setting) != 0)
        {
            Fail(QStringLiteral("The setting file '%1' cannot be applied.").arg(options_.settingFile));
            return false;
        }
    }
    return true;
}

bool ShotDriver::ApplyMedium()
{
    if (options_.medium == 0)
        return true;
    // The style selector, chosen as a user chooses it: the parameter flow takes it from there.
    ListBoxControl* selector = nullptr;
    for (ParameterControl* control : window_->KeyControls().values(ParamId::FiMO))
        if (auto* list = qobject_cast<ListBoxControl*>(control))
            selector = list;
    int const index = selector ? selector->ComboBox()->findData(options_.medium) : -1;
    if (index < 0)
    {
        Fail(
            QStringLiteral("The window has no style selector offering %1.").arg(MediumName(options_.medium)));
        return false;
    }
    selector->ComboBox()->setCurrentIndex(index);
    if (GetIntParameter(GeneralFilterInstance->currentParameters, ParamId::FiMO) != options_.medium)
    {
        Fail(QStringLiteral("Choosing %1 in the style selector did not change the medium.")
                 .arg(MediumName(options_.medium)));
        return false;
    }
    return true;
}

bool ShotDriver::ApplySplitMode()
{
    if (options_.splitMode < 0)
        return true;
    QComboBox* const selector = FindSplitSelector(window_);
    if (!selector)
    {
        Fail(QStringLiteral("The window's split selector was not found."));
        return false;
    }
    selector->setCurrentIndex(options_.splitMode);
    if (window_->PreviewScene()->SplitMode() != options_.splitMode)
    {
        Fail(QStringLiteral("The split selector did not set split mode %1.").arg(options_.splitMode));
        return false;
    }
    return true;
}

bool ShotDriver::ApplyZoom()
{
    QString const zoom = options_.zoom.isEmpty() ? QStringLiteral("fit") : options_.zoom;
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
    QStringList offered{QStringLiteral("fit"), QStringLiteral("1:1")};
    if (QMenu* const menu = window_->ZoomMenu())
    {
        for (QAction* action : menu->actions())
        {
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

void ShotDriver::WaitForSettledPreview(QString const& what, std::function<void()> next)
{
    waitingFor_ = what;
    next_ = std::move(next);
    passesAtWaitStart_ = passesDone_;
    quiet_.stop();
    CheckSettled();
}

bool ShotDriver::PreviewSettled() const
{
    if (!window_ || !next_)
        return false;
    Preview* const scene = window_->PreviewScene();
    ThumbnailWidget* const navigator = window_->Navigator();
    PreviewTile& full = scene->Renderer().FullResTile();
    return passesDone_ > passesAtWaitStart_ && !passPending_ && !secondStepPending_ && !full.IsRunning() &&
           !full.IsResultStale() && !scene->Renderer().LowResTile().IsRunning() && !scene->ErrorLatched() &&
           navigator->HasImage() && !navigator->IsRendering() && BrowserThumbnailsDone();
}

bool ShotDriver::BrowserThumbnailsDone()
{
    // The factory starts the next request as one finishes, so with none rendering nothing more
    // will come: the queue is empty, the factory is stopped, or it stalled with requests left,
    // which the shot reports rather than waiting for ever.
    return !ThumbnailFactory::Instance().IsRendering();
}

void ShotDriver::CheckSettled()
{
    if (status_ >= 0 || quiet_.isActive() || !PreviewSettled())
        return;
    quiet_.start(kQuietMs);
}

void ShotDriver::QuietSpellOver()
{
    if (status_ >= 0 || !PreviewSettled())
        return;
    std::function<void()> next = std::move(next_);
    next_ = nullptr;
    next();
}

void ShotDriver::OnPassStarted()
{
    passPending_ = true;
    secondStepPending_ = true;
    quiet_.stop();
}

void ShotDriver::OnPassDone()
{
    ++passesDone_;
    passPending_ = false;
    CheckSettled();
}

void ShotDriver::OnDeadline()
{
    QString state;
    if (window_)
    {
        ThumbnailWidget* const navigator = window_->Navigator();
        state = QStringLiteral(" (full-resolution passes finished: %1, since this wait began: %2; a pass %3; "
                               "the navigator %4; settings thumbnails %5)")
                    .arg(passesDone_)
                    .arg(passesDone_ - passesAtWaitStart_)
                    .arg(passPending_ ? QStringLiteral("was running") : QStringLiteral("was not running"))
                    .arg(navigator && navigator->IsRendering() ? QStringLiteral("was rendering")
                                                               : QStringLiteral("was idle"))
                    .arg(BrowserThumbnailsDone() ? QStringLiteral("idle") : QStringLiteral("rendering"));
    }
    Fail(QStringLiteral("Timed out after %1 s waiting for %2%3.")
             .arg(options_.timeoutSeconds)
             .arg(waitingFor_, state));
}

QRect ShotDriver::ViewportInWindow() const
{
    QWidget* const viewport = window_->View()->viewport();
    return QRect(viewport->mapTo(window_, QPoint(0, 0)), viewport->size());
}

QRect ShotDriver::ImageInWindow() const
{
    Preview* const scene = window_->PreviewScene();
    QSize const output = GeneralFilterInstance ? GeneralFilterInstance->GetOutputImageSize() : QSize();
    double const zoom = scene->Zoom();
    QRect const viewport = ViewportInWindow();
    QRect const image(scene->ImageOffset(), QSize(static_cast<int>(std::lround(output.width() * zoom)),
                                                  static_cast<int>(std::lround(output.height() * zoom))));
    return image.translated(viewport.topLeft()).intersected(viewport);
}

void ShotDriver::WriteShot()
{
    deadline_.stop();
    // The grab shows the main window alone: a dialog open over it (a first-run question, a
    // message) would not be in the picture, yet the window would be waiting for it.
    for (QWidget* other : QApplication::topLevelWidgets())
    {
        Qt::WindowType const type = other->windowType();
        if (other != window_ && other->isVisible() && type != Qt::ToolTip && type != Qt::Popup)
        {
            Fail(QStringLiteral("A window is open over the main window: %1 \"%2\".")
                     .arg(QString::fromLatin1(other->metaObject()->className()), other->windowTitle()));
            return;
        }
    }
    QImage const shot = window_->grab().toImage();
    if (shot.size() != options_.size)
    {
        Fail(QStringLiteral("The window is %1x%2, not the %3x%4 asked for (its smallest size is %5x%6).")
                 .arg(shot.width())
                 .arg(shot.height())
                 .arg(options_.size.width())
                 .arg(options_.size.height())
                 .arg(window_->minimumWidth())
                 .arg(window_->minimumHeight()));
        return;
    }
    QFileInfo const target(options_.output);
    QDir().mkpath(target.absolutePath());
    if (!shot.save(options_.output, "PNG"))
    {
        Fail(QStringLiteral("'%1' cannot be written.").arg(options_.output));
        return;
    }
    PrintLine(QStringLiteral("window: %1 %2").arg(shot.width()).arg(shot.height()));
    PrintLine(QStringLiteral("preview: %1").arg(RectText(ViewportInWindow())));
    PrintLine(QStringLiteral("image: %1").arg(RectText(ImageInWindow())));
    PrintLine(QStringLiteral("zoom: %1").arg(window_->PreviewScene()->Zoom()));
    PrintLine(QStringLiteral("medium: %1")
                  .arg(MediumName(GetIntParameter(GeneralFilterInstance->currentParameters, ParamId::FiMO))));
    PrintLine(QStringLiteral("split: %1").arg(static_cast<int>(window_->PreviewScene()->SplitMode())));
    if (int const left = ThumbnailFactory::Instance().QueuedCount())
        PrintLine(QStringLiteral("thumbnails not made: %1").arg(left));
    status_ = 0;
    QCoreApplication::exit(0);
}
