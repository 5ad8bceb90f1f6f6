/*
 * Registers a presenter that turns each platform alert request into a modal message box and
 * answers with the index of the pressed button, counted in the request's order.
 */
#include "installer/wizard/WizardAlerts.h"

#include "platform/alert/NativeAlert.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace installer
{

void InstallWizardAlertPresenter()
{
    platform::SetAlertPresenter(
        [](platform::AlertRequest const& request)
        {
            QMessageBox box(QApplication::activeWindow());
            box.setIcon(request.style == platform::AlertStyle::Stop      ? QMessageBox::Critical
                        : request.style == platform::AlertStyle::Warning ? QMessageBox::Warning
                                                                         : QMessageBox::Information);
            box.setText(QString::fromStdString(request.header));
            box.setInformativeText(QString::fromStdString(request.message));
            std::vector<QPushButton*> buttons;
            for (std::string const& title : request.buttons)
                buttons.push_back(box.addButton(QString::fromStdString(title), QMessageBox::AcceptRole));
            // With no titles given, an Ok button fills the list, so front() below is valid and the
            // answer is 0.
            if (buttons.empty())
                buttons.push_back(box.addButton(QMessageBox::Ok));
            box.setDefaultButton(buttons.front());
            box.exec();
            // All titled buttons share one role, so the pressed one is found by its pointer: of
            // two buttons, the second gives 1.
            for (std::size_t i = 0; i < buttons.size(); ++i)
                if (box.clickedButton() == buttons[i])
                    return static_cast<int>(i);
            // Closed without a button: the last one, the refusal where there is one.
            return static_cast<int>(buttons.size()) - 1;
        });
}

} // namespace installer
