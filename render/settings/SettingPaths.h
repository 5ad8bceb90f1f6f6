#pragma once

#include <QString>

// Names that come from setting files (preset references, categories, setting names) become
// paths that are read, deleted or renamed. They must stay inside the settings folder they are
// meant for whatever the file says, so every such name is checked here first.

/// True for one plain entry of a folder: not empty, not "." or "..", and without "/",
/// backslash or a NUL character.
bool IsPlainFileName(QString const& name);

/// folder + "/" + name when the name is a plain file name and the folder is not empty;
/// otherwise an empty text, which callers treat as "no such file".
QString ChildPath(QString const& folder, QString const& name);

/// True when `path`, made absolute and cleaned of "." and "..", lies strictly below `folder`
/// (made absolute and cleaned the same way). An empty path or folder is never inside.
bool IsPathInsideFolder(QString const& path, QString const& folder);
