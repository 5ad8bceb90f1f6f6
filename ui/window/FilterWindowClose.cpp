// Closing the window: the background work stopped first, the warning about unsaved batch images,
// then the window state, the announcement and the usage values.

#include "app/analytics/UsageRecords.h"
#include "app/application/StandaloneHostApplication.h"
#include "render/application/ApplicationServices.h"
#include "render/application/Preferences.h"
#include "render/filter/GeneralFilter.h"
#include "render/product/ProductIdentity.h"
#include "ui/settings/ThumbnailFactory.h"
#include "ui/window/FilterWindow.h"

#include <QCloseEvent>
#include <QMessageBox>
#include <QPushButton>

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

void FilterWindow::closeEvent(QCloseEvent* event)
{
    // A modal step of the window is running (its dialog sits on top): closing now would pull the
    // window from under it and the application would never hear of it. The user closes again
    // once the dialog is gone.
    if (helpOpening)
    {
        event->ignore();
        return;
    }
    emit rerunFilterComingSoon();
    ThumbnailFactory::Instance().AbortAll();
    if (IsProcessing())
    {
        // Renderers read the host's images: let them stop first, then try again.
        cancelAllProcessingNoWait();
        redrawTimer.stop();
        if (!closeRetryTimer.isActive())
        {
            closeRetryTimer.setSingleShot(true);
            closeRetryTimer.setInterval(5);
            connect(&closeRetryTimer, &QTimer::timeout, this, &QWidget::close, Qt::UniqueConnection);
            closeRetryTimer.start();
        }
        event->ignore();
        return;
    }
    if (UnsavedWarningEnabled() && AnyImageHasUnsavedChanges(GeneralFilterInstance))
    {
        QMessageBox box(QMessageBox::Warning, GetProductName(),
                        tr("There are unsaved changes. Are you sure you want to exit? (You can turn off this "
                           "warning in the Preferences panel.)"));
        QPushButton* keepWorking = box.addButton(tr("Continue Working"), QMessageBox::RejectRole);
        QPushButton* discard = box.addButton(tr("Discard Changes"), QMessageBox::AcceptRole);
        box.setEscapeButton(keepWorking);
        // Enter must never throw the work away: the default is the answer that keeps it.
        box.setDefaultButton(keepWorking);
        QString const sheet = FontSizeStyleSheet(QStringLiteral("QPushButton"), 14, QString());
        keepWorking->setStyleSheet(sheet);
        discard->setStyleSheet(sheet);
        Services().ExecDialog(box);
        if (box.clickedButton() != discard)
        {
            ResumeStoppedWork();
            event->ignore();
            return;
        }
    }
    SaveWindowState(closeResult == 0);
    redrawTimer.stop();
    emit mainWindowClosed();
    UIUsageCounts()[QStringLiteral("UndoStackSize")] = UndoSnapshots().size();
    UIStateValues()[QStringLiteral("UserFolder")] = UserFolderKind();
    event->accept();
    // The standalone program's window counts as cancelled once closed; the close this asks for
    // is the one already under way.
    if (HostKind() == 1)
        reject();
}

void FilterWindow::ResumeStoppedWork()
{
    ResumeProcessing();
    // A close postponed while work was running stopped the redraw clock; the preview must go on.
    if (!redrawTimer.isActive())
        redrawTimer.start(10);
}
