#pragma once

#include "app/render/RenderDelegates.h"
#include "ui/sharing/QtFlickr.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QCheckBox;
class QCloseEvent;
class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTemporaryDir;
class QUrl;

namespace platform::credentials
{
class CredentialStore;
}

// The dialog that signs the user in to the photo-sharing service, offers the upload options, and
// on Upload renders its images, saves each into a private temporary folder and uploads it while
// the next one renders, then puts the photos into the chosen photo set and the product's group.
// It is its own render-and-save delegate. Everything runs on the GUI thread.

/// What the dialog asks of the desktop besides the browser: its message boxes, the delayed calls
/// of the group polling and the secure store of the token. The defaults are Qt's message boxes,
/// a timer and the desktop's Secret Service; tests answer, run and keep them themselves.
struct ToFlickrDialogServices
{
    enum class Box
    {
        AuthorizeQuestion,  ///< OK / Cancel; true for OK
        AuthorizedConfirm,  ///< OK only; true when OK was pressed
        ConnectionError,    ///< critical, OK
        AuthorizationRetry, ///< Yes / No; true for Yes
        UploadErrors,       ///< information, OK
    };
    /// Shows a box and answers the user's choice.
    std::function<bool(Box box, QWidget* parent, QString const& title, QString const& text)> showBox;
    /// Runs `call` after `milliseconds`; `context` is the dialog, whose destruction drops the call.
    std::function<void(int milliseconds, QObject* context, std::function<void()> call)> callLater;
    /// Where the token is kept; never null.
    platform::credentials::CredentialStore* credentials = nullptr;

    static ToFlickrDialogServices Defaults();
};

class ToFlickrDialog : public QDialog, public RenderAndSaveToDiskDelegate
{
    Q_OBJECT

public:
    ToFlickrDialog(QWidget* parent, QList<int> imageIds,
                   ToFlickrDialogServices services = ToFlickrDialogServices::Defaults());
    ~ToFlickrDialog() override;

    /// The entry of the credential store that holds the token.
    static char const* TokenEntry();

    // The run's side of the render loop.
    bool BeginRendering(QStringList const& names) override;
    void BeginImage(int index, QString const& name, ParameterMap const& parameters) override;
    void ShowErrors(QString const& errors) override;
    std::shared_ptr<JzImageBuffer> LoadImage(QString& errors, PixelOrganization& organisation,
                                             IntRect& layerRect, IntRect& documentRect,
                                             IntRect& selectionRect) override;
    void SaveImage(std::shared_ptr<JzImageBuffer> const& output, int result, QString& errors) override;
    bool IsAborted() override;
    virtual void SetUploadProgress(double fraction);
    int GetMaxOutputSize() override;
    /// The sizes offered are the photo's longest side on the service, so a small image grows too.
    bool EnlargesToMaxOutputSize() override { return true; }
    QString GetOutputPath(QString const& sourcePath) override;

protected:
    void closeEvent(QCloseEvent* event) override;

private slots:
    void requestFinished(int reqId, QtfResponse data, QtfError err, void* userData);
    void addToGroupDone();
    void getGroupListDone(QtfError& err, QtfResponse& data);
    void getPhotoSetListDone(QtfError& err, QtfResponse& data);
    void RequestGroupList();
    void Authenticate();
    void ChangeUser();
    void ProcessAndUpload();
    void cancelUpload();
    void uploadUpdateSlot(int percent);
    void launchGroupPage(QString link);
    void AddToOurGroup();
    void linkClicked(QString link);

private:
    void BuildWidgets();
    void OnFrobReceived(QtfError& err, QtfResponse& data);
    void OnTokenReceived(QtfError& err, QtfResponse& data);
    void OnTokenChecked(QtfError& err, QtfResponse& data);
    void OnUploadFinished(QtfError& err, QtfResponse& data);
    void OnPhotosetCreated(QtfError& err, QtfResponse& data);
    void OnPhotoAddedToSet(QtfError& err, QtfResponse& data);
    void UploadNext();
    void AddToPhotoset(QString const& photoId);
    void ShowDone();
    /// Ends the upload phase once the render loop is over and no upload is queued or in flight.
    void FinishUploadsWhenIdle();
    /// Ends the run once no photo waits for, and no call is out to, the photo set or the group.
    void FinishOrganizingWhenIdle();
    /// Opens a page of the service in the browser; only https pages are handed to the desktop.
    bool OpenPage(QUrl const& url);
    QString StoredToken();
    /// A page of the service's web site, below its address in the settings.
    static QUrl WebPage(QString const& path);

    ToFlickrDialogServices services_;
    QtFlickr* client;
    QGridLayout* grid;
    QLabel* userLabel;
    QComboBox* photosetBox;
    QLineEdit* tagsLine;
    QCheckBox* productTagBox;
    QCheckBox* publicBox;
    QCheckBox* friendsBox;
    QCheckBox* familyBox;
    QCheckBox* groupBox;
    QPushButton* uploadButton;
    QPushButton* cancelButton;
    QLabel* progressLabel;
    QProgressBar* progressBar;
    int savedCount = 0;
    int uploadedCount = 0;
    /// Images of the run that never reached an upload (failed to load, render or save); each
    /// counts as done for the bar.
    int skippedCount = 0;
    int checkTokenRequestId = 0;
    int frobRequestId = -2;
    int tokenRequestId = -2;
    int uploadRequestId = 0;
    int setCreateRequestId = 0;
    int groupAddRequestId = 0;
    int addPhotoRequestId = 0;
    int setListRequestId = 0;
    int groupListRequestId = 0;
    QString photosetId;
    QList<QtfPhotoRecord> uploadQueue;
    QString uploadPath;
    QStringList setPhotoIds;
    QStringList groupPhotoIds;
    /// The photos of the photo-set and group calls in flight, named in their errors.
    QString addPhotoId;
    QString groupAddPhotoId;
    QComboBox* sizeBox;
    bool cancelled = false;
    QString errorText;
    QString groupId;
    QLabel* joinLabel;
    bool awaitingMembership = false;
    QString productTag;
    QLabel* poolLabel;
    QLabel* photosLabel;
    QList<int> imageIds;
    /// The run's own folder (mode 0700), one sub-folder per image; removed with the dialog.
    std::unique_ptr<QTemporaryDir> tempFolder;
    bool renderDone = false;
    bool setCreateAnswered = false;
    bool organizing = false;
    bool done = false;
};
