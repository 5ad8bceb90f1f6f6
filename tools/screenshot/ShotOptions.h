#pragma once

#include <QSize>
#include <QString>
#include <QStringList>

/// What one shot shows: the photograph, the setting, the medium, the split view, the zoom and the
/// window's size, and where the picture and the program's private folders go.
struct ShotOptions
{
    QString photo;
    QString output;
    /// A factory setting as "Category/Name"; empty: the setting the window starts with.
    QString setting;
    /// A setting file (.f1s); empty: none.
    QString settingFile;
    /// A 'FiMO' value; 0 keeps the medium of the setting.
    int medium = 0;
    /// A split mode of the preview (0 none to 4); -1 keeps the window's.
    int splitMode = -1;
    /// "fit", "1:1" or an entry of the navigator's zoom menu ("1:2", "2:1", ...); empty: fit.
    QString zoom;
    QSize size{1600, 1000};
    int timeoutSeconds = 120;
    /// The folder that serves as home, settings and user data folder; empty: a temporary one.
    QString home;
    /// Tasks per render stage of the preview; 0: the preview's own choice.
    int tasks = 0;
};

/// Reads the arguments after the program's name. Answers an empty text, or why they cannot be
/// used.
QString ParseShotOptions(QStringList const& arguments, ShotOptions& options);

/// The command line's description for --help and refusals.
QString ShotUsage();

/// The 'FiMO' value of a medium named by its selector text ("Pen & Ink", case and everything but
/// letters ignored: "pen-ink") or its id ("FiIN"); 0 for none of the ten.
int MediumFromName(QString const& name);

/// The selector text of a medium ("Oil Paint"); empty for an unknown value.
QString MediumName(int medium);

/// 0 "none", 1 "horizontal" (upper half unprocessed), 2 "vertical" (left half unprocessed),
/// 3 "horizontal-ba", 4 "vertical-ba", or the digit; -1 for anything else.
int SplitModeFromName(QString const& name);
