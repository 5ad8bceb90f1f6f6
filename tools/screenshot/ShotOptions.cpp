/*
 * Turns the command line into ShotOptions and translates between the names a user types and the
 * numbers the dialog works with. ParseShotOptions walks the arguments once, checks values as it
 * meets them and answers with the first reason for refusal. By then earlier options may already be
 * stored, so the result is to be used only after an empty answer. Media are looked up in the
 * dialog's own style table. Whether paths exist is left to the caller.
 */
#include "tools/screenshot/ShotOptions.h"

#include "ui/product/DialogTables.h"

namespace
{

/// Letters and digits only, lower case: "Pen & Ink" and "pen-ink" meet as "penink".
QString Folded(QString const& text)
{
    QString folded;
    for (QChar c : text)
        if (c.isLetterOrNumber())
            folded += c.toLower();
    return folded;
}

/// The four characters of an id: 'FiOP' for FourCharId("FiOP").
QString IdText(int id)
{
    QString text;
    // Highest byte first: 0x46694F50 gives 46, 69, 4F, 50, which is "FiOP". The mask leaves one
    // byte of each shifted value.
    for (int shift = 24; shift >= 0; shift -= 8)
        text += QLatin1Char(static_cast<char>((id >> shift) & 0xff));
    return text;
}

bool ReadInt(QString const& text, int low, int high, int& value)
{
    // Both limits are allowed. Empty text, trailing letters and numbers too large for an int clear
    // ok, and value is written only on success, so a default in it survives a refusal.
    bool ok = false;
    int const read = text.toInt(&ok, 10);
    if (!ok || read < low || read > high)
        return false;
    value = read;
    return true;
}

bool ReadSize(QString const& text, QSize& size)
{
    // Lower case first, so "1600X1000" works too. "1600x1000x2" gives three parts and is refused;
    // "x1000" has an empty width, which ReadInt refuses.
    QStringList const parts = text.toLower().split(QLatin1Char('x'));
    int width = 0;
    int height = 0;
    // Larger windows than this are no screen of this decade; the grab would be gigabytes.
    if (parts.size() != 2 || !ReadInt(parts[0], 1, 16384, width) || !ReadInt(parts[1], 1, 16384, height))
        return false;
    size = QSize(width, height);
    return true;
}

} // namespace

QString ShotUsage()
{
    // The defaults named here repeat the initial values in ShotOptions (1600x1000, 120 seconds)
    // and have to be changed together with them.
    return QStringLiteral(
        "usage: brushfold-screenshot [options] PHOTO OUTPUT.png\n"
        "Opens the program's main window on PHOTO, waits until the full-resolution preview pass and\n"
        "the navigator are done, and writes the window as a PNG. Run it under Xvfb (xvfb-run -a) or\n"
        "with QT_QPA_PLATFORM=offscreen.\n"
        "  --setting CATEGORY/NAME  a factory setting, e.g. \"Landscapes/Poster\"\n"
        "  --setting-file FILE      a setting file (.f1s)\n"
        "  --medium NAME            one of the ten media: \"Oil Paint\", oil-paint or FiOP\n"
        "  --split MODE             none, horizontal, vertical, horizontal-ba, vertical-ba (or 0-4)\n"
        "  --zoom Z                 fit (default), 1:1 or a zoom menu entry such as 1:2 or 2:1\n"
        "  --size WxH               the window's size (default 1600x1000; at least 1000x650)\n"
        "  --timeout SECONDS        give up after this long (default 120)\n"
        "  --home DIR               home, settings and user data folder (default: a temporary one)\n"
        "  --tasks N                tasks per preview render stage (default: the preview's own)\n"
        "On success it prints the window's and the preview's geometry and exits with 0; a failure\n"
        "or a time-out prints why and exits with 1, a command line it cannot use with 2.\n");
}

int MediumFromName(QString const& name)
{
    // Only the selector text is compared folded; an id has to match in case, so "FiOP" is found as
    // an id and "fiop" is not.
    QString const wanted = Folded(name);
    for (panels::ListItem const& item : dialogtables::StyleItems())
    {
        if (Folded(QString::fromLatin1(item.text)) == wanted || IdText(item.value) == name)
            return item.value;
    }
    // ParseShotOptions has to refuse this 0, since ApplyMedium would take it as "keep the
    // setting's medium".
    return 0;
}

QString MediumName(int medium)
{
    for (panels::ListItem const& item : dialogtables::StyleItems())
        if (item.value == medium)
            return QString::fromLatin1(item.text);
    return QString();
}

int SplitModeFromName(QString const& name)
{
    // The position is the mode number, so "horizontal-ba" and "3" both give 3. The order must also
    // match the split selector's items, which ShotDriver picks by this number. "Vertical" or "03"
    // give -1.
    static char const* const kNames[] = {"none", "horizontal", "vertical", "horizontal-ba", "vertical-ba"};
    for (int mode = 0; mode < 5; ++mode)
        if (name == QLatin1String(kNames[mode]) || name == QString::number(mode))
            return mode;
    return -1;
}

QString ParseShotOptions(QStringList const& arguments, ShotOptions& options)
{
    QStringList positional;
    for (int i = 0; i < arguments.size(); ++i)
    {
        QString const& argument = arguments[i];
        // A single dash does not make an option: "-x" is taken as a path.
        if (!argument.startsWith(QLatin1String("--")))
        {
            positional << argument;
            continue;
        }
        // Options handled here take a value without exception; --help, which has none, is answered
        // in main before parsing.
        if (i + 1 >= arguments.size())
            return QStringLiteral("%1 needs a value.").arg(argument);
        // Taken whatever it looks like, so "--zoom --size" asks for the zoom "--size". Moving i on
        // keeps the value from being read as a path.
        QString const value = arguments[++i];
        if (argument == QLatin1String("--setting"))
        {
            // ApplySetting splits at the slash without checking, so "Poster", "/Poster" and
            // "A/B/C" have to be stopped here.
            if (value.count(QLatin1Char('/')) != 1 || value.startsWith(QLatin1Char('/')) ||
                value.endsWith(QLatin1Char('/')))
                return QStringLiteral("--setting takes CATEGORY/NAME, not '%1'.").arg(value);
            options.setting = value;
        }
        else if (argument == QLatin1String("--setting-file"))
            options.settingFile = value;
        else if (argument == QLatin1String("--medium"))
        {
            options.medium = MediumFromName(value);
            if (options.medium == 0)
                return QStringLiteral("'%1' is none of the ten media.").arg(value);
        }
        else if (argument == QLatin1String("--split"))
        {
            options.splitMode = SplitModeFromName(value);
            if (options.splitMode < 0)
                return QStringLiteral("'%1' is no split mode.").arg(value);
        }
        else if (argument == QLatin1String("--zoom"))
            options.zoom = value;
        else if (argument == QLatin1String("--size"))
        {
            if (!ReadSize(value, options.size))
                return QStringLiteral("--size takes WIDTHxHEIGHT, not '%1'.").arg(value);
        }
        else if (argument == QLatin1String("--timeout"))
        {
            // The upper limit is 86400 seconds, one day.
            if (!ReadInt(value, 1, 24 * 3600, options.timeoutSeconds))
                return QStringLiteral("--timeout takes whole seconds from 1, not '%1'.").arg(value);
        }
        else if (argument == QLatin1String("--home"))
            options.home = value;
        else if (argument == QLatin1String("--tasks"))
        {
            // Zero is refused: the preview's own choice is had by leaving the option out.
            if (!ReadInt(value, 1, 1024, options.tasks))
                return QStringLiteral("--tasks takes a count from 1, not '%1'.").arg(value);
        }
        else
            return QStringLiteral("Unknown option %1.").arg(argument);
    }
    // Counted after the loop, so options may stand before, between or after the two paths.
    if (positional.size() != 2)
        return QStringLiteral("Give a photograph and the PNG to write.");
    // With both given, ApplySetting would use the factory setting and ignore the file.
    if (!options.setting.isEmpty() && !options.settingFile.isEmpty())
        return QStringLiteral("Give --setting or --setting-file, not both.");
    options.photo = positional[0];
    options.output = positional[1];
    return QString();
}
