#pragma once

#include "render/parameters/ParameterMap.h"

#include <QSize>
#include <QString>

class QComboBox;
class QTabWidget;
class QWidget;

/// The window's state kept between sessions: its geometry (restored only onto the screens it
/// was saved on, maximised otherwise), and per filter the parameter pane's tab, the preview's
/// split mode, the last medium and the last used setting.
class WindowStateStore
{
public:
    /// The selectors whose state is kept; either may be missing.
    struct Selectors
    {
        /// The parameter pane exists (its tab is stored, 0 without tabs).
        bool hasPane = false;
        QTabWidget* tabs = nullptr;
        QComboBox* splitMode = nullptr;
    };

    explicit WindowStateStore(QWidget& window);

    /// Sets the minimum size, then the stored geometry when the stored screens are the
    /// current ones and each holds its rectangle; the window is maximised otherwise.
    void RestoreGeometry(QSize minimum);
    /// The screens now and the window's geometry.
    void SaveGeometry();

    /// Shows the filter's stored tab and split mode on the selectors; the split-mode selector's
    /// own signal is held back, as its change is for the caller to handle once. A mode the
    /// selector does not offer leaves it without a current item. True when the split-mode
    /// selector was set.
    bool RestoreSelectors(QString const& filterName, Selectors const& selectors) const;

    /// Writes the geometry and the selectors; with `lastUsed` also the last used setting, and
    /// with `modeName` the name of its mode ("Last Mode").
    void Save(QString const& filterName, Selectors const& selectors, ParameterMap const* lastUsed,
              QString const* modeName);

private:
    QWidget& window;
};
