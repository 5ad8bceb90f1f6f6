#pragma once

#include "render/application/ApplicationServices.h"

#include <QApplication>
#include <QStringList>
#include <QTranslator>
#include <memory>

class MainWindowInterface;
class QWidget;

/// The program's QApplication: names, data search paths, style sheet, locale, translators, the
/// plug-in path and the high-DPI state, set once in the constructor; and the virtual operations
/// through which the rest of the program reaches the main window.
class BaseGraphicsApplication : public QApplication
{
    Q_OBJECT

public:
    BaseGraphicsApplication(int& argc, char** argv);
    ~BaseGraphicsApplication() override;

    /// The main window's flags for the host kind of the current filter facade's adapter (1
    /// without one).
    virtual Qt::WindowFlags MainWindowFlags();
    /// A new main window from the window library's factory; null when none is registered.
    virtual std::shared_ptr<MainWindowInterface> CreateMainWindow(QWidget* parent = nullptr,
                                                                  int plainWindow = 0);
    /// The main window, the parent of message boxes and dialogs elsewhere; null here.
    virtual QWidget* GetMainWindow();
    virtual std::shared_ptr<MainWindowInterface> GetMainWindowShared();
    /// "jpg", "jpeg", "tif", "tiff".
    virtual QStringList GetSupportedImageSuffixes();

    /// The stored device pixel ratio while high DPI is enabled, otherwise 1. Reached by name
    /// from layers below.
    Q_INVOKABLE float GetDevicePixelRatio() const { return highDpi_->GetDevicePixelRatio(); }
    bool IsHighDpiEnabled() const { return highDpi_->IsHighDpiEnabled(); }
    void SetHighDpiEnabled(bool enabled) { highDpi_->SetHighDpiEnabled(enabled); }
    bool IsHighDpiDisplay() const { return highDpi_->IsHighDpiDisplay(); }
    /// The state itself, for the window's preview services, which must follow the switch.
    HighDpiState const& HighDpi() const { return *highDpi_; }
    /// Pixel sizes need no adapting on this platform.
    int ScaleToPlatform(int pixels) const { return ::ScaleToPlatform(pixels); }

    /// Set by the main window's key filter while the key that shows the unprocessed image is
    /// held; the preview view and the mask tool then leave the mouse to panning.
    bool beforeKeyHeld = false;
    /// The running application's flag; false (and nothing to set) without an application
    /// object of this class.
    static bool IsBeforeKeyHeld();
    static void SetBeforeKeyHeld(bool held);

    /// The style sheet built from a style text: the text, then the interface font's family rule.
    static QString StyleSheetFromText(QString const& styleText);

public slots:
    /// Applies "AppData:styles/gray.txt" (or the compiled-in copy) with the font rule; without
    /// either the style sheet stays as it was.
    void initApplicationStyle();

private:
    QTranslator applicationTranslator_;
    QTranslator toolkitTranslator_;
    /// Read last in the constructor, once the settings store is named.
    std::unique_ptr<HighDpiState> highDpi_;
};
