// Closing the window: the background work stopped first, the warning about unsaved batch images,
// then the window state, the announcement and the usage values.

#include "app/analytics/UsageRecords.h"
#include "app/application/StandaloneHostApplication.h"
#include "render/application/ApplicationServices.h"
#include "render/application/Preferences.h"
#include "render/filter/GeneralFilter.h"
#include "ui/preferences/AnalyticsConsent.h"
#include "ui/settings/ThumbnailFactory.h"
#include "ui/window/CloseGuard.h"
#include "ui/window/FilterWindowLinks.h"

#include <QCloseEvent>
#include <QDialog>

namespace
{

bool UnsavedWarningEnabled()
{
    return Preferences().Read(preferences::unsavedWarningEnabled);
}

/// Where the user keeps the user folder, as the usage reports name it.
QString UserFolderKind()
{
    QString const folder = GetUserDataFolder();
    if (folder == GetUserApplicationSupportFolder())
        return QStringLiteral("Default");
    if (folder.contains(QLatin1String("Dropbox"), Qt::CaseInsensitive))
        return QStringLiteral("Dropbox");
    if (folder.contains(QLatin1String("Google Drive"), Qt::CaseInsensitive))
        return QStringLiteral("Google Drive");
    return QStringLiteral("Changed");
}

} // namespace

int FilterWindow::FlowServices::ExecDialog(QDialog& dialog)
{
    return dialog.exec();
}

bool FilterWindow::FlowServices::AskAnalyticsConsent(QWidget* parent)
{
    AnalyticsConsentDialog dialog(parent, QLocale().uiLanguages());
    return ExecDialog(dialog) == QDialog::Accepted;
}

void FilterWindow::closeEvent(QCloseEvent* event)
{
    if (!closing->MayClose())
    {
        event->ignore();
        return;
    }
    SaveWindowState(CloseResult() == 0);
    redrawTimer.stop();
    emit mainWindowClosed();
    UIUsageCounts()[QStringLiteral("UndoStackSize")] = flow->History().Snapshots().size();
    UIStateValues()[QStringLiteral("UserFolder")] = UserFolderKind();
    event->accept();
    // The standalone program's window counts as cancelled once closed; the close this asks for
    // is the one already under way.
    if (HostKind() == 1)
        reject();
}

bool FilterWindow::CloseLink::ModalStepRunning()
{
    return w.IsBusy();
}

void FilterWindow::CloseLink::AnnounceClosing()
{
    emit w.rerunFilterComingSoon();
    ThumbnailFactory::Instance().AbortAll();
}

bool FilterWindow::CloseLink::IsProcessing()
{
    return w.IsProcessing();
}

void FilterWindow::CloseLink::StopWork()
{
    w.cancelAllProcessingNoWait();
    w.redrawTimer.stop();
}

void FilterWindow::CloseLink::ResumeWork()
{
    w.ResumeProcessing();
    // A close postponed while work was running stopped the redraw clock; the preview must go on.
    if (!w.redrawTimer.isActive())
        w.redrawTimer.start(10);
}

bool FilterWindow::CloseLink::MustAskAboutUnsavedImages()
{
    return UnsavedWarningEnabled() && AnyImageHasUnsavedChanges(GeneralFilterInstance);
}

int FilterWindow::CloseLink::ExecDialog(QDialog& dialog)
{
    return w.Services().ExecDialog(dialog);
}

void FilterWindow::CloseLink::CloseAgain()
{
    w.close();
}
