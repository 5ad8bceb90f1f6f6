#pragma once

#include <functional>

class QWidget;

/// The main window, which takes the image files dropped on the presets browser through its slot
/// urlsDropped(QList<QUrl>): the program's application object's main window, null without one.
/// The window library stands above this one, so the window is reached by its slot's name.
QWidget* GetFilterWindow();

/// Replaces how the window is found, for a process without the program's application object;
/// an empty function restores the application's window.
void SetFilterWindowLookup(std::function<QWidget*()> lookup);
