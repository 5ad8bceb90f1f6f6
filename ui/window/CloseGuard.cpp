#include "ui/window/CloseGuard.h"

#include "render/application/ApplicationServices.h"
#include "render/product/ProductIdentity.h"

#include <QMessageBox>
#include <QPushButton>

namespace
{

/// Short enough that the user sees no delay, long enough that the stopping tasks get the CPU.
constexpr int kRetryMs = 5;

} // namespace

CloseGuard::CloseGuard(std::unique_ptr<Window> window, QObject* parent)
    : QObject(parent), window_(std::move(window))
{
    retryTimer_.setSingleShot(true);
    retryTimer_.setInterval(kRetryMs);
    connect(&retryTimer_, &QTimer::timeout, this, [this] { window_->CloseAgain(); });
}

CloseGuard::~CloseGuard() = default;

bool CloseGuard::MayClose()
{
    if (window_->ModalStepRunning())
        return false;
    window_->AnnounceClosing();
    if (window_->IsProcessing())
    {
        // Renderers read the host's images: let them stop first, then try again.
        window_->StopWork();
        if (!retryTimer_.isActive())
            retryTimer_.start();
        return false;
    }
    if (window_->MustAskAboutUnsavedImages() && !UserDiscardsUnsavedImages())
    {
        window_->ResumeWork();
        return false;
    }
    return true;
}

bool CloseGuard::UserDiscardsUnsavedImages()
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
    window_->ExecDialog(box);
    return box.clickedButton() == discard;
}
