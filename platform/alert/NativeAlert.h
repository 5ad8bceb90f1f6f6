#pragma once

#include <functional>
#include <string>
#include <vector>

namespace platform
{

enum class AlertStyle
{
    Stop,
    Warning,
    Note
};

struct AlertRequest
{
    AlertStyle style = AlertStyle::Stop;
    std::string header;
    std::string message;
    /// Button titles in display order; empty means the platform's single default button.
    std::vector<std::string> buttons;
};

/// Shows a blocking alert and returns the index of the pressed button (0 for the default one).
/// Without a presenter of the windowing layer (before the application object exists, in
/// headless runs) the alert is printed on standard error and answered with the first button.
int ShowAlert(const AlertRequest& request);

/// The presenter used when no other is installed: the alert as a console line, answered with the
/// first button.
int PrintAlertOnConsole(const AlertRequest& request);

using AlertPresenter = std::function<int(const AlertRequest&)>;

/// Installs the presenter that the windowing layer provides; an empty function restores the
/// console presenter. Tests install one that answers without a person.
void SetAlertPresenter(AlertPresenter presenter);

} // namespace platform
