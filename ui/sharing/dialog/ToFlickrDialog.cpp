#include "ui/sharing/dialog/ToFlickrDialog.h"

#include "imaging/core/JzImageBuffer.h"
#include "imaging/qt/QtConversions.h"
#include "platform/credentials/CredentialStore.h"
#include "render/application/ApplicationServices.h"
#include "render/application/Preferences.h"
#include "render/filter/GeneralFilter.h"
#include "render/host/IHostAdapter.h"
#include "render/product/ProductIdentity.h"
#include "render/product/ServiceSettings.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

namespace
{

using Box = ToFlickrDialogServices::Box;

// Keys of the group "Flickr" in the user's settings.
QString Key(char const* name)
{
    return QStringLiteral("Flickr/") + QLatin1String(name);
}

QVariant Stored(char const* name, QVariant const& fallback)
{
    return Preferences().Value(preferences::Group::Top, Key(name), fallback);
}

void Store(char const* name, QVariant const& value)
{
    Preferences().SetValue(preferences::Group::Top, Key(name), value);
}

IHostAdapter* FacadeAdapter()
{
    return GeneralFilterInstance ? GeneralFilterInstance->hostAdapter : nullptr;
}

QString Flag(QCheckBox const* box)
{
    return box->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
}

QLabel* RightAligned(QString const& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

QString Link(QUrl const& url, QString const& text)
{
    return QStringLiteral("<a href=\"%1\">%2</a>")
        .arg(url.toString(QUrl::FullyEncoded).toHtmlEscaped(), text.toHtmlEscaped());
}

} // namespace

ToFlickrDialogServices ToFlickrDialogServices::Defaults()
{
    ToFlickrDialogServices services;
    services.showBox = [](Box box, QWidget* parent, QString const& title, QString const& text)
    {
        switch (box)
        {
        case Box::AuthorizeQuestion:
        {
            QMessageBox question(QMessageBox::Question, title, text, QMessageBox::Ok | QMessageBox::Cancel,
                                 parent);
            question.setDefaultButton(QMessageBox::NoButton);
            return question.exec() == QMessageBox::Ok;
        }
        case Box::AuthorizedConfirm:
            return QMessageBox::information(parent, title, text, QMessageBox::Ok) == QMessageBox::Ok;
        case Box::ConnectionError:
            QMessageBox::critical(parent, title, text, QMessageBox::Ok);
            return true;
        case Box::AuthorizationRetry:
            return QMessageBox::information(parent, title, text, QMessageBox::Yes | QMessageBox::No) ==
                   QMessageBox::Yes;
        case Box::UploadErrors:
            QMessageBox::information(parent, title, text, QMessageBox::Ok);
            return true;
        }
        return false;
    };
    services.callLater = [](int milliseconds, QObject* context, std::function<void()> call)
    { QTimer::singleShot(milliseconds, context, std::move(call)); };
    services.credentials = &platform::credentials::CredentialStore::ForApplication(
        NormalizeIdentifier(GetProductNameWithVersion()).toStdString());
    return services;
}

char const* ToFlickrDialog::TokenEntry()
{
    return "Flickr authorization token";
}

ToFlickrDialog::ToFlickrDialog(QWidget* parent, QList<int> imageIds_, ToFlickrDialogServices services)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint),
      RenderAndSaveToDiskDelegate(nullptr, QString(), QString()), services_(std::move(services)),
      imageIds(std::move(imageIds_))
{
    setWindowTitle(GetProductName() + tr(": Upload to Flickr"));
    client = new QtFlickr(GetFlickrApiKey(), GetFlickrApiSecret(), this);
    connect(client, &QtFlickr::requestFinished, this, &ToFlickrDialog::requestFinished);
    groupId = GetFlickrGroupId();

    // An earlier version kept the token among the settings, readable by anything of the user's;
    // it moves into the secure store once and leaves the settings.
    Preferences settings;
    if (settings.Contains(preferences::Group::Top, Key("token")))
    {
        QString const old = settings.Value(preferences::Group::Top, Key("token")).toString();
        if (!old.isEmpty() && StoredToken().isEmpty())
            services_.credentials->Write(TokenEntry(), old.toStdString());
        settings.Remove(preferences::Group::Top, Key("token"));
    }

    if (!StoredToken().isEmpty())
        QTimer::singleShot(0, this, &ToFlickrDialog::Authenticate);
    else if (services_.showBox(Box::AuthorizeQuestion, parent, tr("Authorize for Flickr Access"),
                               tr("You need to authorize this product on Flickr so it can upload your "
                                  "photos.\nPress OK to launch the authorization or Cancel to go back.")))
        QTimer::singleShot(0, this, &ToFlickrDialog::Authenticate);
    else
        QTimer::singleShot(0, this, &QDialog::reject);

    BuildWidgets();
}

void ToFlickrDialog::BuildWidgets()
{
    QString const product = GetProductName();
    grid = new QGridLayout;
    grid->setVerticalSpacing(20);

    grid->addWidget(RightAligned(tr("Welcome:"), this), 0, 0);
    auto* userRow = new QHBoxLayout;
    userLabel = new QLabel(tr("Hello      "), this);
    userLabel->setObjectName(QStringLiteral("userLabel"));
    auto* changeButton = new QPushButton(tr("Change"), this);
    changeButton->setObjectName(QStringLiteral("changeButton"));
    changeButton->setAutoDefault(false);
    connect(changeButton, &QPushButton::clicked, this, &ToFlickrDialog::ChangeUser);
    userRow->addWidget(userLabel);
    userRow->addWidget(changeButton);
    grid->addLayout(userRow, 0, 1);

    grid->addWidget(RightAligned(tr("Photoset:"), this), 2, 0);
    photosetBox = new QComboBox(this);
    photosetBox->setObjectName(QStringLiteral("photosetBox"));
    photosetBox->setEditable(true);
    photosetBox->setEditText(Stored("Photoset", QString()).toString());
    grid->addWidget(photosetBox, 2, 1);

    auto* permissionLabel = new QLabel(tr("Permission:"), this);
    permissionLabel->setAlignment(Qt::AlignRight | Qt::AlignTop);
    grid->addWidget(permissionLabel, 3, 0);
    auto* permissionColumn = new QVBoxLayout;
    auto* boxesRow = new QHBoxLayout;
    boxesRow->setSpacing(20);
    publicBox = new QCheckBox(tr("Public"), this);
    friendsBox = new QCheckBox(tr("Friends"), this);
    familyBox = new QCheckBox(tr("Family"), this);
    publicBox->setObjectName(QStringLiteral("publicBox"));
    friendsBox->setObjectName(QStringLiteral("friendsBox"));
    familyBox->setObjectName(QStringLiteral("familyBox"));
    publicBox->setChecked(Stored("Public", true).toBool());
    familyBox->setChecked(Stored("Family", false).toBool());
    friendsBox->setChecked(Stored("Friends", false).toBool());
    boxesRow->addWidget(publicBox);
    boxesRow->addWidget(friendsBox);
    boxesRow->addWidget(familyBox);
    boxesRow->addStretch();
    permissionColumn->addLayout(boxesRow);
    groupBox = new QCheckBox(tr("Add to %1 group pool").arg(product), this);
    groupBox->setObjectName(QStringLiteral("groupBox"));
    groupBox->setToolTip(tr("Add your photos to the %1 group pool").arg(product));
    groupBox->setChecked(Stored("AddToOurGroup", true).toBool());
    groupBox->hide();
    permissionColumn->addWidget(groupBox);
    joinLabel = new QLabel(this);
    joinLabel->setObjectName(QStringLiteral("joinLabel"));
    joinLabel->setText(tr("Share your pictures! ") +
                       Link(WebPage(QStringLiteral("groups/%1/").arg(groupId)), tr("Join our Group!")));
    connect(joinLabel, &QLabel::linkActivated, this, &ToFlickrDialog::launchGroupPage);
    joinLabel->hide();
    permissionColumn->addWidget(joinLabel);
    grid->addLayout(permissionColumn, 3, 1);

    grid->addWidget(RightAligned(tr("Size:"), this), 4, 0);
    sizeBox = new QComboBox(this);
    sizeBox->setObjectName(QStringLiteral("sizeBox"));
    sizeBox->addItem(tr("Original"), -1);
    sizeBox->addItem(tr("Large (1600 pixels long)"), 1600);
    sizeBox->addItem(tr("Medium (640 pixels long)"), 640);
    sizeBox->addItem(tr("Small (320 pixels long)"), 320);
    int const sizeIndex = Stored("resizeIndex", 2).toInt();
    sizeBox->setCurrentIndex(sizeIndex >= 0 && sizeIndex < sizeBox->count() ? sizeIndex : -1);
    sizeBox->setSizePolicy(QSizePolicy::Maximum, sizeBox->sizePolicy().verticalPolicy());
    grid->addWidget(sizeBox, 4, 1);

    grid->addWidget(RightAligned(tr("Tag:"), this), 5, 0);
    auto* tagRow = new QHBoxLayout;
    tagsLine = new QLineEdit(Stored("tags", QString()).toString(), this);
    tagsLine->setObjectName(QStringLiteral("tagsLine"));
    productTagBox = new QCheckBox(tr("Auto"), this);
    productTagBox->setObjectName(QStringLiteral("productTagBox"));
    productTagBox->setChecked(Stored("AddOurTag", true).toBool());
    productTagBox->setToolTip(tr("Tag your pictures with \"%1\"").arg(product));
    tagRow->addWidget(tagsLine);
    tagRow->addWidget(productTagBox);
    grid->addLayout(tagRow, 5, 1);

    auto* buttonRow = new QHBoxLayout;
    cancelButton = new QPushButton(tr("Cancel"), this);
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    uploadButton = new QPushButton(tr("Upload"), this);
    uploadButton->setObjectName(QStringLiteral("uploadButton"));
    cancelButton->setDefault(true);
    uploadButton->setEnabled(false);
    connect(cancelButton, &QPushButton::clicked, this, &ToFlickrDialog::cancelUpload);
    connect(uploadButton, &QPushButton::clicked, this, &ToFlickrDialog::ProcessAndUpload);
    buttonRow->addWidget(cancelButton);
    buttonRow->addStretch();
    buttonRow->addWidget(uploadButton);
    grid->addLayout(buttonRow, 6, 1);

    auto* waitLabel = RightAligned(tr("While you\n  wait..."), this);
    waitLabel->hide();
    grid->addWidget(waitLabel, 7, 0);
    poolLabel = new QLabel(
        Link(WebPage(QStringLiteral("groups/%1/pool/").arg(groupId)), tr("See what others are doing!")),
        this);
    poolLabel->setObjectName(QStringLiteral("poolLabel"));
    // Opened here rather than by the label, so that the one https rule applies to it as well.
    connect(poolLabel, &QLabel::linkActivated, this, [this](QString const& link) { OpenPage(QUrl(link)); });
    poolLabel->hide();
    grid->addWidget(poolLabel, 7, 1);

    auto* doneLabel = RightAligned(tr("All done!"), this);
    doneLabel->hide();
    grid->addWidget(doneLabel, 8, 0);
    photosLabel =
        new QLabel(Link(WebPage(QString()), tr("Click here to see your pictures in Flickr!")), this);
    photosLabel->setObjectName(QStringLiteral("photosLabel"));
    connect(photosLabel, &QLabel::linkActivated, this, &ToFlickrDialog::linkClicked);
    photosLabel->hide();
    grid->addWidget(photosLabel, 8, 1);

    progressLabel = RightAligned(tr("Progress:"), this);
    progressLabel->hide();
    grid->addWidget(progressLabel, 9, 0);
    progressBar = new QProgressBar(this);
    progressBar->setObjectName(QStringLiteral("progressBar"));
    progressBar->setRange(0, 100);
    progressBar->setValue(0);
    progressBar->hide();
    grid->addWidget(progressBar, 9, 1);

    connect(client, &QtFlickr::uploadProgress, this, &ToFlickrDialog::uploadUpdateSlot);

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(10);
    auto* header = new QLabel(this);
    header->setPixmap(LoadHiDpiPixmap(QStringLiteral(":/Flickr-header.png")));
    header->setAlignment(Qt::AlignCenter);
    layout->addWidget(header);
    layout->addLayout(grid);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

ToFlickrDialog::~ToFlickrDialog()
{
    Store("Family", familyBox->isChecked());
    Store("Friends", friendsBox->isChecked());
    Store("Public", publicBox->isChecked());
    Store("AddOurTag", productTagBox->isChecked());
    Store("AddToOurGroup", groupBox->isChecked());
    Store("resizeIndex", sizeBox->currentIndex());
    Store("Photoset", photosetBox->currentText());
    Store("tags", tagsLine->text());
    if (!errorText.isEmpty())
        services_.showBox(Box::UploadErrors, parentWidget(), GetProductName() + tr(": Upload Errors"),
                          errorText);
}

QString ToFlickrDialog::StoredToken()
{
    return QString::fromStdString(services_.credentials->Read(TokenEntry()).value_or(std::string()));
}

QUrl ToFlickrDialog::WebPage(QString const& path)
{
    QString base = GetFlickrSetting(QLatin1String(flickrsettings::kWebAddress));
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    return QUrl(base).resolved(QUrl(path));
}

bool ToFlickrDialog::OpenPage(QUrl const& url)
{
    return IsHttpsPage(url) && QDesktopServices::openUrl(url);
}

// ---------------------------------------------------------------------------------------------
// Sign-in

void ToFlickrDialog::requestFinished(int reqId, QtfResponse data, QtfError err, void* /*userData*/)
{
    if (reqId == uploadRequestId)
        OnUploadFinished(err, data);
    else if (reqId == setCreateRequestId)
    {
        OnPhotosetCreated(err, data);
        OnPhotoAddedToSet(err, data);
    }
    else if (reqId == addPhotoRequestId)
    {
        if (err.code != 0)
            errorText += tr("Failed to add photo %1 to the %2 Photoset. %3\n")
                             .arg(addPhotoId, photosetBox->currentText(), err.message);
        OnPhotoAddedToSet(err, data);
    }
    else if (reqId == frobRequestId)
        OnFrobReceived(err, data);
    else if (reqId == tokenRequestId)
        OnTokenReceived(err, data);
    else if (reqId == checkTokenRequestId)
        OnTokenChecked(err, data);
    else if (reqId == setListRequestId)
        getPhotoSetListDone(err, data);
    else if (reqId == groupListRequestId)
        getGroupListDone(err, data);
    else if (reqId == groupAddRequestId)
    {
        if (err.code != 0)
            errorText += tr("Failed to add photo %1 to the %2 group pool. %3\n")
                             .arg(groupAddPhotoId, GetProductName(), err.message);
        addToGroupDone();
    }
}

void ToFlickrDialog::Authenticate()
{
    QString const token = StoredToken();
    client->SetToken(token);
    if (!token.isEmpty())
        checkTokenRequestId = client->CallMethodGet({QStringLiteral("flickr.auth.checkToken"), {}},
                                                    {{QStringLiteral("perms"), QString()}});
    else
        frobRequestId = client->CallMethodGet({QStringLiteral("flickr.auth.getFrob"), {}},
                                              {{QStringLiteral("frob"), QString()}});
}

void ToFlickrDialog::OnFrobReceived(QtfError& err, QtfResponse& data)
{
    QString const errorTitle = tr("Error in Flickr Upload");
    QString const remainder =
        tr("Error from Flickr : %1.\n Please try again and contact support if the problem persists.\n");
    QString const connecting =
        tr("There has been an error connecting to the Flickr servers.") + QString(66, QLatin1Char(' '));
    if (err.code != 0)
    {
        services_.showBox(Box::ConnectionError, this, errorTitle, connecting + remainder.arg(err.message));
        reject();
        return;
    }
    QString const frob = data.value(QStringLiteral("frob")).value;
    QUrl const page = client->AuthorizationUrl(frob, QStringLiteral("write"));
    if (!OpenPage(page))
    {
        services_.showBox(Box::ConnectionError, this, errorTitle,
                          connecting +
                              remainder.arg(tr("The authorization page %1 cannot be opened in the browser")
                                                .arg(page.toDisplayString(QUrl::RemoveQuery))));
        reject();
        return;
    }
    if (services_.showBox(Box::AuthorizedConfirm, this, GetProductName(),
                          tr("Press Ok button when you have completed authorization through web browser")))
        tokenRequestId =
            client->CallMethodGet({QStringLiteral("flickr.auth.getToken"), {{"frob", frob}}},
                                  {{QStringLiteral("token"), QString()},
                                   {QStringLiteral("user"), QStringLiteral("username,fullname")}});
}

void ToFlickrDialog::OnTokenReceived(QtfError& err, QtfResponse& data)
{
    if (err.code != 0)
    {
        services_.showBox(Box::ConnectionError, this, tr("Error in Flickr Upload"),
                          tr("There has been an error authenticating to the Flickr servers.") +
                              QString(67, QLatin1Char(' ')) +
                              tr("Error from Flickr : %1.\n Please try again and contact support if the "
                                 "problem persists.\n")
                                  .arg(err.message));
        reject();
        return;
    }
    QString const token = data.value(QStringLiteral("token")).value;
    QString const user = data.value(QStringLiteral("user")).attrs.value(QStringLiteral("username"));
    client->SetToken(token);
    Store("username", user);
    services_.credentials->Write(TokenEntry(), token.toStdString());
    userLabel->setText(user);
    QTimer::singleShot(0, this, &ToFlickrDialog::Authenticate);
}

void ToFlickrDialog::OnTokenChecked(QtfError& err, QtfResponse& data)
{
    QString message;
    if (err.code != 0)
        message = err.message;
    else if (!data.value(QStringLiteral("perms")).value.contains(QLatin1String("write")))
        message = tr("Not authorized to write.");
    if (!message.isEmpty())
    {
        bool const again =
            services_.showBox(Box::AuthorizationRetry, this, GetProductName(),
                              tr("Failed to authenticate with Flickr.\n\n Message From Flickr: %1\nDo you "
                                 "want to try again?")
                                  .arg(message));
        if (again)
            QTimer::singleShot(0, this, &ToFlickrDialog::ChangeUser);
        else
            QTimer::singleShot(0, this, &QDialog::reject);
        return;
    }
    client->SetToken(StoredToken());
    userLabel->setText(Stored("username", QString()).toString());
    uploadButton->setEnabled(true);
    cancelButton->setDefault(false);
    uploadButton->setDefault(true);
    // Cancel had the focus while it was the default; left there, Return would still press it.
    if (cancelButton->hasFocus())
        uploadButton->setFocus();
    setListRequestId = client->CallMethodGet(
        {QStringLiteral("flickr.photosets.getList"), {}},
        {{QStringLiteral("photoset"), QStringLiteral("id")}, {QStringLiteral("title"), QString()}});
    RequestGroupList();
}

void ToFlickrDialog::ChangeUser()
{
    services_.credentials->Delete(TokenEntry());
    Preferences().Remove(preferences::Group::Top, Key("username"));
    Authenticate();
}

void ToFlickrDialog::getPhotoSetListDone(QtfError& err, QtfResponse& data)
{
    if (err.code != 0)
        return;
    QList<QtfElement> const titles = data.values(QStringLiteral("title"));
    QList<QtfElement> const sets = data.values(QStringLiteral("photoset"));
    if (titles.size() == sets.size())
    {
        for (int i = 0; i < titles.size(); ++i)
            photosetBox->addItem(titles[i].value, sets[i].attrs.value(QStringLiteral("id")));
        photosetBox->setCurrentIndex(-1);
    }
    QString const stored = Stored("Photoset", QString()).toString();
    photosetBox->setCurrentIndex(photosetBox->findText(stored, Qt::MatchExactly | Qt::MatchCaseSensitive));
    photosetBox->setEditText(stored);
}

void ToFlickrDialog::RequestGroupList()
{
    groupListRequestId = client->CallMethodGet({QStringLiteral("flickr.groups.pools.getGroups"), {}},
                                               {{QStringLiteral("group"), QStringLiteral("nsid")}});
}

void ToFlickrDialog::getGroupListDone(QtfError& err, QtfResponse& data)
{
    if (err.code != 0)
        return;
    QList<QtfElement> const groups = data.values(QStringLiteral("group"));
    bool const member = std::any_of(groups.cbegin(), groups.cend(),
                                    [this](QtfElement const& group)
                                    { return group.attrs.value(QStringLiteral("nsid")) == groupId; });
    if (member)
        awaitingMembership = false;
    groupBox->setVisible(member);
    joinLabel->setVisible(!member);
    if (awaitingMembership)
        services_.callLater(2000, this, [this] { RequestGroupList(); });
}

void ToFlickrDialog::launchGroupPage(QString link)
{
    OpenPage(QUrl(link));
    awaitingMembership = true;
    services_.callLater(2000, this, [this] { RequestGroupList(); });
}

void ToFlickrDialog::linkClicked(QString link)
{
    OpenPage(QUrl(link));
    accept();
}

// ---------------------------------------------------------------------------------------------
// Cancel and close

void ToFlickrDialog::cancelUpload()
{
    progressLabel->hide();
    progressBar->hide();
    cancelled = true;
    photosetId.clear();
    addPhotoRequestId = uploadRequestId = setCreateRequestId = 0;
    setPhotoIds.clear();
    uploadQueue.clear();
    savedCount = uploadedCount = skippedCount = 0;
    reject();
}

void ToFlickrDialog::closeEvent(QCloseEvent* event)
{
    cancelUpload();
    event->ignore();
}

// ---------------------------------------------------------------------------------------------
// The run

void ToFlickrDialog::ProcessAndUpload()
{
    errorText.clear();
    uploadedCount = savedCount = skippedCount = 0;
    cancelled = false;
    addPhotoRequestId = uploadRequestId = setCreateRequestId = groupAddRequestId = 0;
    photosetId.clear();
    uploadQueue.clear();
    setPhotoIds.clear();
    groupPhotoIds.clear();
    renderDone = setCreateAnswered = organizing = done = false;

    if (auto* waitLabel = grid->itemAtPosition(7, 0) ? grid->itemAtPosition(7, 0)->widget() : nullptr)
        waitLabel->show();
    poolLabel->show();

    QString const title = photosetBox->currentText().trimmed();
    photosetBox->setEditText(title);
    int const existing = photosetBox->findText(title, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (!title.isEmpty() && existing >= 0)
    {
        setCreateRequestId = -1;
        photosetId = photosetBox->itemData(existing).toString();
    }

    uploadButton->setEnabled(false);
    uploadButton->setDefault(false);
    cancelButton->setDefault(true);

    // A folder of the run's own, readable by the user alone, instead of names in the shared
    // temporary folder: a source lying there is never overwritten, two sources of one name never
    // meet, and no one can plant a file under a name the run will write.
    QStringList const temporary = QStandardPaths::standardLocations(QStandardPaths::TempLocation);
    QString const base = temporary.isEmpty() ? QDir::tempPath() : temporary.first();
    tempFolder = std::make_unique<QTemporaryDir>(QDir(base).filePath(
        NormalizeIdentifier(GetProductNameWithVersion()) + QStringLiteral("-upload-XXXXXX")));
    if (!tempFolder->isValid())
    {
        services_.showBox(Box::ConnectionError, this, tr("Error in Flickr Upload"),
                          tr("No temporary folder for the photos could be made in %1: %2")
                              .arg(QDir::toNativeSeparators(base), tempFolder->errorString()));
        tempFolder.reset();
        uploadButton->setEnabled(true);
        return;
    }
    folder_ = tempFolder->path();

    Renderer renderer;
    renderer.RenderImagesWithDelegate(this, imageIds);
    renderDone = true;
    FinishUploadsWhenIdle();
}

bool ToFlickrDialog::BeginRendering(QStringList const& names)
{
    savedCount = uploadedCount = skippedCount = 0;
    progressLabel->show();
    progressBar->show();
    progressBar->reset();
    // An empty run still gets a bar with a range, not Qt's endless busy bar.
    progressBar->setRange(0, std::max(1, 200 * static_cast<int>(names.size())));
    progressBar->setFormat(tr("Uploading : %p%"));
    SetUploadProgress(0);
    return RenderAndSaveToDiskDelegate::BeginRendering(names);
}

void ToFlickrDialog::BeginImage(int index, QString const& name, ParameterMap const& parameters)
{
    RenderAndSaveToDiskDelegate::BeginImage(index, name, parameters);
    productTag = QStringLiteral("\"%1\"").arg(GetProductName());
}

void ToFlickrDialog::ShowErrors(QString const& errors)
{
    RenderAndSaveToDiskDelegate::ShowErrors(errors);
}

std::shared_ptr<JzImageBuffer> ToFlickrDialog::LoadImage(QString& errors, PixelOrganization& organisation,
                                                         IntRect& layerRect, IntRect& documentRect,
                                                         IntRect& selectionRect)
{
    std::shared_ptr<JzImageBuffer> image;
    IHostAdapter* const adapter = FacadeAdapter();
    if (adapter && adapter->GetHostKind() == 3)
    {
        organisation = adapter->GetPixelOrganization(nullptr);
        layerRect = adapter->GetLayerRect();
        documentRect = adapter->GetImageRect();
        selectionRect = adapter->GetSelectionRect();
        image = std::make_shared<JzImageBuffer>(layerRect, adapter->GetBytesPerChannel(),
                                                organisation.totalChannels);
        if (adapter->ReadSourcePixels(*image) != 0)
        {
            errors += tr("Unable to read the image '%1' from the host.\n").arg(currentPath_);
            image.reset();
        }
    }
    else
        image = RenderAndSaveToDiskDelegate::LoadImage(errors, organisation, layerRect, documentRect,
                                                       selectionRect);
    if (!image)
    {
        // The render loop skips the image; it is done as far as the bar and the run's end go.
        ++skippedCount;
        SetUploadProgress(0);
    }
    return image;
}

void ToFlickrDialog::SaveImage(std::shared_ptr<JzImageBuffer> const& output, int result, QString& errors)
{
    int const savedBefore = savedCount_;
    currentOutputPath_.clear();
    RenderAndSaveToDiskDelegate::SaveImage(output, result, errors);
    if (cancelled)
        return;
    // Only a file this run has just written goes up: never the path of an earlier image, nor one
    // whose render or save failed.
    if (savedCount_ == savedBefore || currentOutputPath_.isEmpty() || !QFileInfo::exists(currentOutputPath_))
    {
        ++skippedCount;
        SetUploadProgress(0);
        return;
    }
    QtfPhotoRecord record;
    record.file = currentOutputPath_;
    QString tags = tagsLine->text();
    if (productTagBox->isChecked())
        tags += QLatin1Char(' ') + productTag;
    record.fields.insert(QStringLiteral("tags"), tags);
    record.fields.insert(QStringLiteral("is_public"), Flag(publicBox));
    record.fields.insert(QStringLiteral("is_family"), Flag(familyBox));
    record.fields.insert(QStringLiteral("is_friend"), Flag(friendsBox));
    uploadQueue.append(record);
    UploadNext();
    ++savedCount;
    SetUploadProgress(0);
}

bool ToFlickrDialog::IsAborted()
{
    return cancelled;
}

void ToFlickrDialog::SetUploadProgress(double fraction)
{
    if (organizing || done)
        return;
    int const value =
        static_cast<int>((savedCount + uploadedCount) * 100 + skippedCount * 200 + fraction * 100);
    progressBar->setValue(std::min(value, progressBar->maximum()));
}

int ToFlickrDialog::GetMaxOutputSize()
{
    return sizeBox->currentIndex() < 0 ? 0 : sizeBox->currentData().toInt();
}

QString ToFlickrDialog::GetOutputPath(QString const& sourcePath)
{
    // Each image in a sub-folder of its own keeps its file name, which the service shows.
    QString const folder = QDir(folder_).filePath(QString::number(currentIndex_));
    QDir().mkpath(folder);
    IHostAdapter* const adapter = FacadeAdapter();
    if (adapter && adapter->GetHostKind() == 3)
    {
        QString name = QFileInfo(sourcePath).baseName();
        if (name.isEmpty())
            name = QStringLiteral("image");
        return folder + QLatin1Char('/') + name + QStringLiteral(".jpg");
    }
    return MakeOutputFileName(sourcePath, folder, QString());
}

void ToFlickrDialog::uploadUpdateSlot(int percent)
{
    // The client ends every upload with -1, which is no progress at all.
    if (percent < 0 || uploadRequestId == 0)
        return;
    SetUploadProgress(percent / 100.0);
}

void ToFlickrDialog::UploadNext()
{
    if (uploadQueue.isEmpty() || uploadRequestId != 0)
        return;
    QtfPhotoRecord const record = uploadQueue.takeFirst();
    uploadPath = record.file;
    uploadRequestId = client->UploadPhoto(record, {{QStringLiteral("photoid"), QString()}});
}

void ToFlickrDialog::OnUploadFinished(QtfError& err, QtfResponse& data)
{
    if (err.code != 0)
        errorText += tr("Failed to upload photo %1. %2\n").arg(QFileInfo(uploadPath).fileName(), err.message);
    else
    {
        QString const id = data.value(QStringLiteral("photoid")).value;
        if (!id.isEmpty())
        {
            if (!groupBox->isHidden() && groupBox->isChecked())
                groupPhotoIds.append(id);
            AddToPhotoset(id);
        }
    }
    ++uploadedCount;
    SetUploadProgress(0);
    QFile::remove(uploadPath);
    uploadRequestId = 0;
    uploadPath.clear();
    UploadNext();
    FinishUploadsWhenIdle();
}

void ToFlickrDialog::FinishUploadsWhenIdle()
{
    if (!renderDone || cancelled || organizing || done || uploadRequestId != 0 || !uploadQueue.isEmpty())
        return;
    if (setPhotoIds.isEmpty() && groupPhotoIds.isEmpty())
    {
        ShowDone();
        return;
    }
    organizing = true;
    progressBar->setFormat(tr("Organizing %p%"));
    progressBar->setRange(0, static_cast<int>(setPhotoIds.size() + groupPhotoIds.size()));
    progressBar->setValue(0);
    AddToPhotoset(QString());
    AddToOurGroup();
}

void ToFlickrDialog::AddToPhotoset(QString const& photoId)
{
    QString const title = photosetBox->currentText();
    if (title.isEmpty())
        return;
    if (!photoId.isEmpty())
    {
        setPhotoIds.append(photoId);
        return;
    }
    if (setPhotoIds.isEmpty())
        return;
    if (setCreateRequestId == 0)
    {
        photosetId.clear();
        setCreateRequestId =
            client->CallMethodPost({QStringLiteral("flickr.photosets.create"),
                                    {{QStringLiteral("title"), title},
                                     {QStringLiteral("primary_photo_id"), setPhotoIds.takeFirst()}}},
                                   {{QStringLiteral("photoset"), QStringLiteral("id")}});
    }
    if (photosetId.isEmpty() || addPhotoRequestId != 0 || setPhotoIds.isEmpty())
        return;
    addPhotoId = setPhotoIds.takeFirst();
    addPhotoRequestId = client->CallMethodPost(
        {QStringLiteral("flickr.photosets.addPhoto"),
         {{QStringLiteral("photoset_id"), photosetId}, {QStringLiteral("photo_id"), addPhotoId}}},
        {});
}

void ToFlickrDialog::OnPhotosetCreated(QtfError& err, QtfResponse& data)
{
    setCreateAnswered = true;
    if (err.code != 0)
    {
        errorText += tr("Error creating %1 Photoset. %2\n").arg(photosetBox->currentText(), err.message);
        setPhotoIds.clear();
        return;
    }
    QString const id = data.value(QStringLiteral("photoset")).attrs.value(QStringLiteral("id"));
    if (!id.isEmpty())
        photosetId = id;
    else
        setPhotoIds.clear();
}

void ToFlickrDialog::OnPhotoAddedToSet(QtfError& /*err*/, QtfResponse& /*data*/)
{
    progressBar->setValue(progressBar->value() + 1);
    addPhotoRequestId = 0;
    if (setPhotoIds.isEmpty())
    {
        FinishOrganizingWhenIdle();
        return;
    }
    AddToPhotoset(QString());
}

void ToFlickrDialog::AddToOurGroup()
{
    if (groupPhotoIds.isEmpty() || groupAddRequestId != 0)
        return;
    groupAddPhotoId = groupPhotoIds.takeFirst();
    groupAddRequestId = client->CallMethodPost(
        {QStringLiteral("flickr.groups.pools.add"),
         {{QStringLiteral("photo_id"), groupAddPhotoId}, {QStringLiteral("group_id"), groupId}}},
        {});
}

void ToFlickrDialog::addToGroupDone()
{
    progressBar->setValue(progressBar->value() + 1);
    groupAddRequestId = 0;
    FinishOrganizingWhenIdle();
    AddToOurGroup();
}

void ToFlickrDialog::FinishOrganizingWhenIdle()
{
    bool const createOut = setCreateRequestId > 0 && !setCreateAnswered;
    if (done || cancelled || !setPhotoIds.isEmpty() || !groupPhotoIds.isEmpty() || addPhotoRequestId != 0 ||
        createOut || groupAddRequestId != 0)
        return;
    ShowDone();
}

void ToFlickrDialog::ShowDone()
{
    done = true;
    disconnect(cancelButton, &QPushButton::clicked, this, &ToFlickrDialog::cancelUpload);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::accept);
    progressBar->setFormat(tr("Done"));
    // Also when photos were dropped on the way (a photo set that could not be made) or there were
    // none: the run is over.
    progressBar->setValue(progressBar->maximum());
    cancelButton->setText(tr("Close"));
    photosLabel->show();
    if (QLayoutItem* item = grid->itemAtPosition(8, 0))
        item->widget()->show();
    activateWindow();
    raise();
}
