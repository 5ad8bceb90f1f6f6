#pragma once

/// Registers the product dialog as the application's main window and makes the window's and
/// the dialog's pictures available. Called once by the program before the application starts a
/// mode, in place of the plain window's registration.
void RegisterBrushfoldDialogFactory();

/// Only the pictures (the window's and the dialog's).
void InitBrushfoldDialogResources();
