#pragma once

#include <QObject>
#include <QTimer>
#include <memory>

class QDialog;

/// Decides whether the window may close now. Not while a modal step of the window runs (its
/// dialog sits on top, and closing would pull the window from under it); not while background
/// work still reads the host's images (it is asked to stop, and the close is retried every 5 ms
/// until nothing runs); and with unsaved images only when the user discards them.
class CloseGuard : public QObject
{
    Q_OBJECT

public:
    /// What the decision asks of the window.
    class Window
    {
    public:
        virtual ~Window() = default;
        /// A modal step of the window (the documentation being opened) is running.
        virtual bool ModalStepRunning() = 0;
        /// A close is under way: renders that would be abandoned are told, thumbnails stop.
        virtual void AnnounceClosing() = 0;
        virtual bool IsProcessing() = 0;
        /// Asks the background work and the redraw clock to stop, without waiting.
        virtual void StopWork() = 0;
        /// The user goes on working after a refused close: the stopped work runs again.
        virtual void ResumeWork() = 0;
        /// The warning about unsaved images is on and an image has unsaved changes.
        virtual bool MustAskAboutUnsavedImages() = 0;
        /// Runs the warning; tests answer it unseen.
        virtual int ExecDialog(QDialog& dialog) = 0;
        /// Asks for the close again (the retry once the work has stopped).
        virtual void CloseAgain() = 0;
    };

    CloseGuard(std::unique_ptr<Window> window, QObject* parent);
    ~CloseGuard() override;

    /// True when the close may go on; otherwise the window stays (and a retry may be pending).
    bool MayClose();
    /// The retry of a close postponed while the work winds down.
    QTimer const& RetryTimer() const { return retryTimer_; }

private:
    /// The warning about unsaved images: true when the user discards them.
    bool UserDiscardsUnsavedImages();

    std::unique_ptr<Window> window_;
    QTimer retryTimer_;
};
