// SPDX-License-Identifier: GPL-3.0-or-later
// What the reading windows ask of the frame. The frame makes every child window,
// so a window reaches the others through it instead of making them itself.
#pragma once

#include <cstdint>

class ArticleViewer;

class ReadingWindows {
public:
    virtual ~ReadingWindows() = default;

    // The viewer, made (hidden) when it is not loaded.
    virtual ArticleViewer& loadArticleViewer() = 0;
    virtual void showArticleViewer() = 0;
    // Shows the about box without waiting.
    virtual void showAboutBox() = 0;
    // Closes the frame, ending the program.
    virtual void exitProgram() = 0;
    // The frame's host event source, which receives the browser's list read.
    virtual std::int32_t eventSource() const = 0;
};
