#pragma once

/// Registers the window library's main-window factory with the application and makes the
/// window's pictures and style sheet available as resources. Called once by the program before
/// the application starts a mode.
void RegisterFilterWindowFactory();

/// Only the pictures and the style sheet (the search field's pictures are among them).
void InitWindowResources();
