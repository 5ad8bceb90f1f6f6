#include "ui/settings/SettingsWidget.h"

#include "render/settings/SettingsManager.h"
#include "ui/settings/LineEditWithButton.h"
#include "ui/settings/SettingsPresetPrompts.h"
#include "ui/settings/SettingsScene.h"
#include "ui/settings/ThumbnailFactory.h"

#include <QEvent>
#include <QGraphicsView>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QVBoxLayout>
#include <utility>

namespace
{

/// Hands the factory's pictures to the scene while it lives.
class SceneThumbnailClient : public FactoryClient
{
public:
    explicit SceneThumbnailClient(SettingsScene* scene) : scene_(scene) {}
    void SetThumbnail(QString const& key, QImage const& picture) override
    {
        if (scene_)
            scene_->SetThumbnail(key, QPixmap::fromImage(picture));
    }

private:
    QPointer<SettingsScene> scene_;
};

} // namespace

SettingsWidget::SettingsWidget(QWidget* parent, SettingsManager* manager)
    : QWidget(parent), manager_(manager ? manager : &SettingsManager::Instance()),
      dialogs_(std::make_unique<SettingsDialogs>())
{
    setObjectName(QStringLiteral("SettingsWidget"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    search_ = new LineEditWithButton(this);
    search_->setPlaceholderText(tr("Search"));
    layout->addWidget(search_);
    scene_ = new SettingsScene(this);
    view_ = new QGraphicsView(scene_, this);
    view_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The thumbnails wrap to the view's width; the browser scrolls only up and down.
    view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scene_->SetView(view_);
    view_->viewport()->installEventFilter(this);
    layout->addWidget(view_, 1);
    connect(search_, &QLineEdit::textChanged, scene_, &SettingsScene::SetSearchText);
    connect(scene_, &SettingsScene::settingActivated, this, &SettingsWidget::onSettingActivated);
    loadTimer_.setSingleShot(true);
    loadTimer_.setInterval(0);
    connect(&loadTimer_, &QTimer::timeout, this, &SettingsWidget::LoadPendingSetting);

    thumbnails_ = std::make_unique<SceneThumbnailClient>(scene_);
    manager_->SetScene(scene_);
    manager_->SetDialogs(dialogs_.get());
    connect(scene_, &SettingsScene::thumbnailWanted, this,
            [this](QString const& key)
            { ThumbnailFactory::Instance().RequestThumbnail(thumbnails_.get(), key, manager_); });
}

SettingsWidget::~SettingsWidget()
{
    ThumbnailFactory::Instance().ForgetClient(thumbnails_.get());
    if (manager_->Scene() == scene_)
        manager_->SetScene(nullptr);
    if (manager_->Dialogs() == dialogs_.get())
        manager_->SetDialogs(nullptr);
}

void SettingsWidget::SelectSetting(QString const& category, QString const& name, bool user)
{
    QString const key = manager_->FindSettingKey(category, name, user);
    if (key.isEmpty() || !scene_->SelectKey(key))
        scene_->ClearSelection();
}

void SettingsWidget::ClearSelection()
{
    scene_->ClearSelection();
}

void SettingsWidget::ShowAll()
{
    search_->clear();
    scene_->showAll();
}

void SettingsWidget::RefreshThumbnails()
{
    ThumbnailFactory& factory = ThumbnailFactory::Instance();
    factory.ForgetClient(thumbnails_.get());
    for (QString const& key : scene_->KeysInDisplayOrder())
        factory.RequestThumbnail(thumbnails_.get(), key, manager_);
}

void SettingsWidget::SelectNextSetting()
{
    scene_->SelectNext();
}

void SettingsWidget::SelectPreviousSetting()
{
    scene_->SelectPrevious();
}

void SettingsWidget::SetMaxWidthProvider(MaxWidthProvider provider)
{
    maxWidth_ = std::move(provider);
    if (maxWidth_)
        setMaximumWidth(std::max(0, maxWidth_()));
}

void SettingsWidget::resizeEvent(QResizeEvent* event)
{
    if (maxWidth_)
        setMaximumWidth(std::max(0, maxWidth_()));
    QWidget::resizeEvent(event);
}

bool SettingsWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == view_->viewport() && event->type() == QEvent::Resize)
        scene_->SetViewWidth(view_->viewport()->width());
    return QWidget::eventFilter(watched, event);
}

void SettingsWidget::onSettingActivated(QString key)
{
    pendingKey_ = key;
    loadTimer_.start();
}

void SettingsWidget::LoadPendingSetting()
{
    QString const key = std::exchange(pendingKey_, QString());
    if (!key.isEmpty() && manager_->LoadSettingByKey(key, false) == 0)
        emit AddUndoStep();
}
