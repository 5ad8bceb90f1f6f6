/*
 * Lets the user edit a preset's name, category and description, with an optional auto-rotate box.
 * The constructor builds the controls and preselects the category; the accessors then read
 * straight from the controls, so the dialog keeps no copy of the input. accept() checks the fields
 * and closes the dialog only when they pass. Two static helpers stand apart from the form: one
 * asks before a file is replaced, the other deletes a file and reports failure.
 */
#include "ui/settings/EditSettingsDlg.h"

#include "render/parameters/ParameterIds.h"
#include "render/product/ProductIdentity.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

EditSettingsDlg::EditSettingsDlg(QWidget* parent, QString const& name, QString const& category,
                                 QStringList const& categories, QString const& description, bool showCategory,
                                 bool showAutoRotate)
    : QDialog(parent)
{
    protectedCategory_ = tr("Recently Used");
    // The window type is a value within a bit mask, not a separate flag, so the old type is
    // cleared before Qt::Dialog is put in.
    Qt::WindowFlags flags = windowFlags() & ~Qt::WindowType_Mask;
    flags |= Qt::Dialog;
    flags &= ~(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint | Qt::WindowContextHelpButtonHint);
    setWindowFlags(flags);

    auto* nameLabel = new QLabel(tr("Preset Name:    "), this);
    auto* descriptionLabel = new QLabel(tr("Description:     "), this);
    nameEdit = new QLineEdit(name, this);
    nameEdit->setToolTip(tr("You can edit the preset name here."));

    categoryBox = new QGroupBox(tr("Category"), this);
    categoryBox->setToolTip(
        tr("You can change the category using these controls. You can use one of the existing "
           "categories or create a new one."));
    auto* categoryGrid = new QGridLayout(categoryBox);
    existingRadio = new QRadioButton(tr("Existing"), categoryBox);
    newRadio = new QRadioButton(tr("New"), categoryBox);
    categoryCombo = new QComboBox(categoryBox);
    newCategoryEdit = new QLineEdit(categoryBox);
    categoryGrid->addWidget(existingRadio, 1, 0);
    categoryGrid->addWidget(categoryCombo, 1, 1, 1, 3);
    categoryGrid->addWidget(newRadio, 2, 0);
    categoryGrid->addWidget(newCategoryEdit, 2, 1, 1, 3);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QDialogButtonBox::Ok);
    ok->setObjectName(QStringLiteral("OKButton"));
    ok->setToolTip(tr("Close the dialog and apply changes"));
    QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
    cancel->setToolTip(tr("Close the dialog and discard changes"));
    connect(ok, &QPushButton::clicked, this, &EditSettingsDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &EditSettingsDlg::reject);

    // The radio buttons share a parent and so exclude each other; a switch fires both handlers.
    // Each sets both fields, so the order does not matter: choosing New runs this one with false
    // and the next with true, and both leave the combo box off and the edit on.
    connect(existingRadio, &QRadioButton::toggled, this,
            [this](bool on)
            {
                categoryCombo->setEnabled(on);
                newCategoryEdit->setEnabled(!on);
            });
    connect(newRadio, &QRadioButton::toggled, this,
            [this](bool on)
            {
                categoryCombo->setEnabled(!on);
                newCategoryEdit->setEnabled(on);
            });
    connect(newRadio, &QRadioButton::toggled, this, &EditSettingsDlg::newCategoryToggled);

    for (QString const& entry : categories)
        if (entry != protectedCategory_)
            categoryCombo->addItem(entry);

    descriptionEdit = new QTextEdit(this);
    descriptionEdit->setPlainText(description);
    descriptionEdit->setMaximumHeight(70);
    descriptionEdit->setToolTip(tr("Enter the description of your preset here. It will be displayed as a "
                                   "tooltip\nwhen you hover your mouse over the preset."));

    auto* grid = new QGridLayout;
    grid->addWidget(nameLabel, 0, 0);
    grid->addWidget(nameEdit, 0, 2, 1, 3);
    grid->addWidget(categoryBox, 1, 0, 1, 5);
    grid->addWidget(descriptionLabel, 5, 0);
    grid->addWidget(descriptionEdit, 5, 2, 1, 3);
    // The box exists only on request; LoadAutoRotate and StoreAutoRotate test for it and do
    // nothing without it.
    if (showAutoRotate)
    {
        QString const tip = tr("Automatically rotate the paper size so that it best matches the orientation "
                               "of the original document");
        autoRotateBox = new QCheckBox(this);
        autoRotateBox->setChecked(true);
        autoRotateBox->setToolTip(tip);
        auto* autoRotateLabel = new QLabel(tr("Auto-rotate size"), this);
        autoRotateLabel->setToolTip(tip);
        grid->addWidget(autoRotateLabel, 7, 0);
        grid->addWidget(autoRotateBox, 7, 2);
    }
    auto* buttonRow = new QVBoxLayout;
    buttonRow->addWidget(buttons);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttonRow);

    if (categories.isEmpty())
    {
        categoryCombo->setEnabled(false);
        existingRadio->setEnabled(false);
    }
    // The protected category is not in the combo box, so a preset from it starts on New with a
    // suggested name, like one without a category.
    if (category.isEmpty() || category == protectedCategory_)
    {
        categoryCombo->setCurrentIndex(0);
        newRadio->setChecked(true);
        newCategoryEdit->setText(tr("My Presets"));
    }
    else
    {
        // Case counts here: "portraits" does not find "Portraits" and is offered as a new category
        // instead.
        int const found = categoryCombo->findText(category, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (found >= 0)
        {
            existingRadio->setChecked(true);
            categoryCombo->setCurrentIndex(found);
        }
        else
        {
            newRadio->setChecked(true);
            newCategoryEdit->setText(category);
        }
    }
    // The toggles fire only on a change; bring the enabled states in line with the choice.
    if (existingRadio->isChecked())
        newCategoryEdit->setEnabled(false);
    else
        categoryCombo->setEnabled(false);
    // Only hidden: the radio buttons keep their choice, so Category() still returns the
    // preselected category and accept() still checks it.
    if (!showCategory)
        categoryBox->hide();

    setWindowTitle(tr("Preset Properties"));
    nameEdit->setFocus(Qt::TabFocusReason);
    nameEdit->selectAll();
    grid->setSizeConstraint(QLayout::SetFixedSize);
    // The timer fires only once the event loop runs, so the focus is taken after the constructor
    // has returned; with this as context it is dropped if the dialog is gone by then.
    QTimer::singleShot(10, this, &EditSettingsDlg::grabFocus);
}

QString EditSettingsDlg::Category() const
{
    if (existingRadio->isChecked())
        return categoryCombo->currentText();
    if (newRadio->isChecked())
        return newCategoryEdit->text();
    return QString();
}

QString EditSettingsDlg::Name() const
{
    return nameEdit->text();
}

QString EditSettingsDlg::Description() const
{
    return descriptionEdit->toPlainText();
}

void EditSettingsDlg::LoadAutoRotate(ParameterMap const& map, bool forceOn)
{
    if (autoRotateBox)
        autoRotateBox->setChecked(forceOn || GetBoolParameter(map, ParamId::SSa8));
}

// Without the box the map is left untouched, so an existing SSa8 value survives.
void EditSettingsDlg::StoreAutoRotate(ParameterMap& map) const
{
    if (autoRotateBox)
        SetParameter(map, ParamId::SSa8, autoRotateBox->isChecked());
}

// The first failing check supplies the message, and returning without QDialog::accept() keeps the
// dialog open with the input in place. The protected name is compared without regard to case, so
// "recently used" is refused as well as "Recently Used".
void EditSettingsDlg::accept()
{
    QString message;
    if (nameEdit->text().isEmpty())
        message = tr("The Name cannot be empty");
    else if (newRadio->isChecked() && newCategoryEdit->text().isEmpty())
        message = tr("The Category name cannot be empty");
    else if (newCategoryEdit->text().compare(protectedCategory_, Qt::CaseInsensitive) == 0)
        message = QStringLiteral("\"") + protectedCategory_ + QStringLiteral("\" ") +
                  tr("is a protected category and cannot be used.");
    if (!message.isEmpty())
    {
        QMessageBox::critical(this, GetProductName(), message, QMessageBox::Ok);
        return;
    }
    QDialog::accept();
}

void EditSettingsDlg::newCategoryToggled(bool on)
{
    if (on)
        newCategoryEdit->setFocus(Qt::OtherFocusReason);
}

void EditSettingsDlg::grabFocus()
{
    activateWindow();
    nameEdit->setFocus(Qt::MouseFocusReason);
}

void EditSettingsDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Only the first showing places the dialog, so a position the user chose later is kept.
    if (placed_)
        return;
    if (QWidget* active = QApplication::activeWindow(); active && active != this)
    {
        QRect const area = active->geometry();
        // Centres the dialog on the active window and sets its top one dialog height below that
        // window's top. For a window from x = 100 to 899 with its top at 50, a 400 x 300 dialog
        // goes to 499 - 200 = 299 and 350.
        move((area.left() + area.right()) / 2 - width() / 2, area.top() + height());
    }
    if (event->spontaneous())
    {
        activateWindow();
        nameEdit->setFocus();
    }
    placed_ = true;
}

// A missing file needs no question and yields true. Yes is the default button, and an answer other
// than No lets the caller overwrite.
bool EditSettingsDlg::ConfirmOverwrite(QWidget* parent, QString const& filePath, QString const& displayName)
{
    if (!QFileInfo::exists(filePath))
        return true;
    QMessageBox::StandardButton const answer = QMessageBox::question(
        parent, GetProductName(),
        tr(" '%1' already exists. Would you like to replace it? This operation cannot be undone")
            .arg(displayName),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
    return answer != QMessageBox::No;
}

// A file that is already gone counts as removed, so false comes only after the user has been told
// of a failed deletion.
bool EditSettingsDlg::RemoveSettingFile(QWidget* parent, QString const& filePath)
{
    // A dangling link is a file too: exists() follows links, so ask the link itself as well.
    QFileInfo const info(filePath);
    if (!info.exists() && !info.isSymLink())
        return true;
    if (QFile::remove(filePath))
        return true;
    QMessageBox::critical(
        parent, GetProductName(),
        tr("The file '%1' could not be deleted.\n Please make sure it is writable and that is not "
           "opened by another process.")
            .arg(filePath));
    return false;
}
