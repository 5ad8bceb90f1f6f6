/*
 * The window's actions, shortcuts, help button and preview menu are built here, and their triggers
 * are forwarded to the Window interface. CreateActions must run before CreateHelpButton, whose
 * menu lists the help and preferences actions made there. Actions and shortcuts belong to the
 * widget, the preview menu belongs to this object, and the help button is handed out without a
 * parent.
 */
#include "ui/window/WindowCommands.h"

#include "imaging/qt/QtConversions.h"
#include "render/product/ProductIdentity.h"

#include <QAction>
#include <QActionGroup>
#include <QCoreApplication>
#include <QIcon>
#include <QMenu>
#include <QShortcut>
#include <QToolButton>
#include <QWidget>

namespace
{

/// The texts keep the window's translation context.
QString Tr(char const* text, char const* disambiguation = nullptr)
{
    // The disambiguation reaches the translators along with the text and must match the one in the
    // translation files, or the lookup falls back to the source text.
    return QCoreApplication::translate("FilterWindow", text, disambiguation);
}

// The text is the untranslated source, only marked for extraction by QT_TRANSLATE_NOOP;
// CreatePreviewMenu translates it when it builds the menu. The level, 0 to 255, serves as red,
// green and blue alike.
struct GreyEntry
{
    char const* text;
    int level;
};

constexpr GreyEntry kBackgroundGreys[] = {{QT_TRANSLATE_NOOP("FilterWindow", "White Background"), 255},
                                          {QT_TRANSLATE_NOOP("FilterWindow", "Light Gray Background"), 180},
                                          {QT_TRANSLATE_NOOP("FilterWindow", "Medium Gray Background"), 140},
                                          {QT_TRANSLATE_NOOP("FilterWindow", "Dark Gray Background"), 100},
                                          {QT_TRANSLATE_NOOP("FilterWindow", "Black Background"), 0}};

// Both pixmaps are for the unchecked state; the active one shows while the user is pointing at the
// button.
QIcon NormalActiveIcon(QString const& normal, QString const& active)
{
    QIcon icon;
    icon.addPixmap(LoadHiDpiPixmap(normal), QIcon::Normal, QIcon::Off);
    icon.addPixmap(LoadHiDpiPixmap(active), QIcon::Active, QIcon::Off);
    return icon;
}

} // namespace

// The widget is the QObject parent, so it destroys this object along with itself and the reference
// stays valid until then.
WindowCommands::WindowCommands(std::unique_ptr<Window> window, QWidget& widget)
    : QObject(&widget), window_(std::move(window)), widget_(widget)
{
}

WindowCommands::~WindowCommands() = default;

QShortcut* WindowCommands::MakeShortcut(QKeySequence const& keys, Qt::ShortcutContext context)
{
    // The context is judged relative to the parent widget: WindowShortcut works while its window
    // is active, WidgetWithChildrenShortcut only while the widget or one of its descendants has
    // the focus.
    auto* shortcut = new QShortcut(keys, &widget_);
    shortcut->setContext(context);
    return shortcut;
}

void WindowCommands::CreateActions()
{
    // The lambdas capture the bare pointer, which window_ keeps alive as long as this object
    // exists; passing `this` as the context ends the connections with it.
    Window* window = window_.get();
    helpAction_ = new QAction(Tr("Online Help..."), &widget_);
    helpAction_->setShortcut(QKeySequence::HelpContents);
    connect(helpAction_, &QAction::triggered, this, [window] { window->Help(); });
    QShortcut* help = MakeShortcut(QKeySequence(QStringLiteral("Ctrl+/")), Qt::WindowShortcut);
    connect(help, &QShortcut::activated, this, [window] { window->Help(); });

    preferencesAction_ = new QAction(Tr("Preferences..."), &widget_);
    preferencesAction_->setShortcut(QKeySequence(QStringLiteral("Ctrl+K")));
    connect(preferencesAction_, &QAction::triggered, this, [window] { window->ShowPreferences(); });
    // The actions' shortcuts work without a menu that shows them.
    widget_.addAction(helpAction_);
    widget_.addAction(preferencesAction_);

    // The key sequence itself is translatable, so a language can put undo on another key; the
    // second text tells the translator what the key does.
    QShortcut* undo = MakeShortcut(QKeySequence(Tr("Ctrl+Z", "Undo")), Qt::WidgetWithChildrenShortcut);
    connect(undo, &QShortcut::activated, this, [window] { window->Undo(); });
    QShortcut* redo = MakeShortcut(QKeySequence(Tr("Ctrl+Y", "Redo")), Qt::WidgetWithChildrenShortcut);
    connect(redo, &QShortcut::activated, this, [window] { window->Redo(); });
    loadNeutralShortcut_ =
        MakeShortcut(QKeySequence(Tr("Ctrl+R", "Load Neutral Settings")), Qt::WindowShortcut);
    connect(loadNeutralShortcut_, &QShortcut::activated, this, [window] { window->LoadNeutralSettings(); });
    QShortcut* home = MakeShortcut(QKeySequence(Qt::Key_Home), Qt::WindowShortcut);
    connect(home, &QShortcut::activated, this, [window] { window->LoadNeutralSettings(); });
    QShortcut* last = MakeShortcut(QKeySequence(Tr("Ctrl+L", "Load Last Settings")), Qt::WindowShortcut);
    connect(last, &QShortcut::activated, this, [window] { window->LoadLastSettings(); });
    QShortcut* save = MakeShortcut(QKeySequence(Tr("Ctrl+S", "Save Current Setting")), Qt::WindowShortcut);
    connect(save, &QShortcut::activated, this, [window] { window->Save(); });
}

void WindowCommands::CreateConfirmShortcuts()
{
    Window* window = window_.get();
    QShortcut* escape = MakeShortcut(QKeySequence(QStringLiteral("Escape")), Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, [window] { window->Escape(); });
    // Qt treats the keypad's Enter and the main Return as different keys, so each needs its own
    // shortcut.
    for (char const* key : {"Enter", "Return"})
    {
        QShortcut* enter = MakeShortcut(QKeySequence(QString::fromLatin1(key)), Qt::WindowShortcut);
        connect(enter, &QShortcut::activated, this, [window] { window->Enter(); });
    }
}

void WindowCommands::CreateFileShortcuts()
{
    Window* window = window_.get();
    QShortcut* open = MakeShortcut(QKeySequence(Tr("Ctrl+O", "Open")), Qt::WidgetWithChildrenShortcut);
    connect(open, &QShortcut::activated, this, [window] { window->OpenFiles(); });
    QShortcut* remove = MakeShortcut(QKeySequence(Tr("Ctrl+W", "Remove")), Qt::WidgetWithChildrenShortcut);
    connect(remove, &QShortcut::activated, this, [window] { window->RemoveSelected(); });
}

QToolButton* WindowCommands::CreateHelpButton()
{
    // The button starts without a parent, so the caller takes it over.
    auto* button = new QToolButton;
    button->setObjectName(QStringLiteral("toolbarHelpButton"));
    button->setToolTip(Tr("Configuration and help options"));
    button->setIcon(NormalActiveIcon(QStringLiteral(":/icons/help_24_normal.png"),
                                     QStringLiteral(":/icons/help_24_active.png")));
    button->setIconSize(QSize(24, 24));
    button->setPopupMode(QToolButton::InstantPopup);
    // setMenu takes no ownership, so the menu is made a child of the button and goes with it.
    auto* menu = new QMenu(Tr("Help"), button);
    // These two actions stay the widget's; the menu only lists them, and deleting it leaves them
    // and their shortcuts in place.
    menu->addAction(helpAction_);
    menu->addAction(preferencesAction_);
    QAction* about = menu->addAction(Tr("About %1...").arg(GetProductName()));
    Window* window = window_.get();
    connect(about, &QAction::triggered, this, [window] { window->ShowAbout(); });
    button->setMenu(menu);
    return button;
}

QMenu* WindowCommands::CreatePreviewMenu(QColor const& current, QList<QAction*> const& zoomActions)
{
    // A second call destroys the previous menu with its grey actions, so a pointer returned
    // earlier is valid only until then. The caller must not delete it.
    previewMenu_ = std::make_unique<QMenu>();
    backgroundGroup_ = new QActionGroup(this);
    backgroundGroup_->setExclusive(true);
    for (GreyEntry const& grey : kBackgroundGreys)
    {
        auto* action = new QAction(Tr(grey.text), previewMenu_.get());
        action->setCheckable(true);
        // The colour is kept as text, so level 180 becomes #b4b4b4. The check below compares it
        // with the current colour's name, which leaves out alpha; a background that is none of the
        // five levels checks no entry.
        action->setData(QColor(grey.level, grey.level, grey.level).name());
        backgroundGroup_->addAction(action);
        previewMenu_->addAction(action);
        if (action->data().toString() == current.name())
            action->setChecked(true);
    }
    QAction* zoomHeading = previewMenu_->addSeparator();
    zoomHeading->setText(Tr("Zoom"));
    previewMenu_->addActions(zoomActions);
    Window* window = window_.get();
    // The menu's signal fires for the zoom entries as well, so only an action that carries a valid
    // colour changes the background.
    connect(previewMenu_.get(), &QMenu::triggered, this,
            [window](QAction* action)
            {
                QColor const color = BackgroundOf(action);
                if (color.isValid())
                    window->ChangeBackground(color);
            });
    return previewMenu_.get();
}

QColor WindowCommands::BackgroundOf(QAction const* action)
{
    // The menu's zoom entries carry no colour.
    if (!action)
        return QColor();
    QString const name = action->data().toString();
    // An action without data gives an empty name, and data such as the number 100 gives a text
    // that names no colour; both return an invalid QColor, which callers must test with isValid().
    if (name.isEmpty() || !QColor::isValidColor(name))
        return QColor();
    return QColor(name);
}
