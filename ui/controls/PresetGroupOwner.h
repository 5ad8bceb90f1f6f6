#pragma once

/// What a preset group box needs of the window that made it: whether an undo or redo step is
/// being applied (edits then keep the preset's kind) and the refresh of the window title after
/// the modified mark was restored. The main window implements it; the group box comes first.
class PresetGroupOwner
{
public:
    virtual bool UndoInProgress() const = 0;
    virtual void UpdateWindowTitle() = 0;

protected:
    ~PresetGroupOwner() = default;
};
