#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <memory>

class IHostAdapter;
class QPushButton;
class QUrl;
class QWidget;

/// How the window ends: OK and cancel with their buttons, and the close result they leave. For
/// the standalone program OK renders the chosen images to disk and marks those written as
/// saved, the window staying open; for the other hosts OK hands the final parameters over and
/// closes. While the online help is being opened (a modal step) OK and cancel wait.
class OkCancel : public QObject
{
    Q_OBJECT

public:
    /// What the user chose in the save dialog of the standalone program.
    struct SaveChoice
    {
        bool accepted = false;
        QString folder;
        QString suffix;
        /// Each result goes into the folder of its source image.
        bool besideSources = false;
        /// Every image of the host rather than the batch list's selection.
        bool allImages = false;
    };

    /// What OK and cancel ask of the window and the world outside it.
    class Window
    {
    public:
        virtual ~Window() = default;
        /// The owner of the dialogs and warnings.
        virtual QWidget* DialogParent() = 0;
        virtual IHostAdapter* Host() = 0;
        /// The batch list's selected images.
        virtual QList<int> SelectedImages() = 0;
        virtual SaveChoice RunSaveDialog(QList<int> const& selectedIds) = 0;
        virtual void Warn(QString const& title, QString const& text) = 0;
        /// Shows the collected errors of a render run.
        virtual void ShowRenderErrors(QString const& errors) = 0;
        /// Tasks per render stage; 0 uses every core.
        virtual int RenderTaskCount() = 0;
        /// The address of the online documentation.
        virtual QString DocumentationUrl() = 0;
        virtual bool OpenUrl(QUrl const& url) = 0;
        /// Stores the window's state with the current setting as the last used one.
        virtual void SaveAcceptedState() = 0;
        /// The running preview pass is of no use any more.
        virtual void AbandonRender() = 0;
        /// The window's hook before the host's final render.
        virtual void BeforeFinalRender() = 0;
        /// The window's own cancel (a product window may add to it).
        virtual void Reject() = 0;
        virtual void Close() = 0;
    };

    explicit OkCancel(std::unique_ptr<Window> window, QObject* parent = nullptr);
    ~OkCancel() override;

    /// The buttons OK and cancel are shown on (either may be null).
    void SetButtons(QPushButton* ok, QPushButton* cancel);
    QPushButton* OkButton() const { return okButton; }
    QPushButton* CancelButton() const { return cancelButton; }

    /// The texts and tool tips of the buttons for the host's kind; the standalone program's
    /// "Save" is enabled only while there are images.
    void UpdateButtons();
    void Ok();
    void Cancel();
    /// Cancelled: the result is 1 and the window closes.
    void Reject();
    /// Opens the online documentation (https only); OK and cancel are disabled meanwhile.
    void Help();

    /// 0 after OK, 1 otherwise (the window's close result).
    int Result() const { return result; }
    void SetResult(int closeResult) { result = closeResult; }
    /// A modal step (the documentation being opened) runs: OK, cancel and closing wait.
    bool Busy() const { return busy; }
    void SetBusy(bool on) { busy = on; }

private:
    /// The standalone program's OK: renders the chosen images to disk and answers the ids of
    /// those written; false when the dialog was cancelled or the folder cannot take the files.
    bool SaveImages(IHostAdapter& host, QList<int>& written);

    std::unique_ptr<Window> window_;
    QPushButton* okButton = nullptr;
    QPushButton* cancelButton = nullptr;
    int result = 1;
    bool busy = false;
};
