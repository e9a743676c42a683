// SPDX-License-Identifier: GPL-3.0-or-later
// Window sizes as the windows were designed: a designed width and height include
// the frame and caption of the original windows, whatever frame this platform
// draws, so controls placed from fixed offsets to the window's edges keep their
// designed margins.
#pragma once

class QSize;
class QWidget;

// The window a form is placed by: its MDI sub-window when it has one, else itself.
QWidget* OuterWindow(QWidget* form);

// The designed frame: 4 pixels each side and a caption, in twips.
inline constexpr float kDesignFrameWidth = 120;
inline constexpr float kDesignFrameHeight = 390;

// The form's width and height in designed twips (its client area plus the frame).
float DesignWidth(const QWidget* form);
float DesignHeight(const QWidget* form);
// Sizes the form (and the sub-window around it) for a client area of `client` pixels.
void ResizeClient(QWidget* form, const QSize& client);
// A child window's first size, before any remembered placement: `clientWidth`
// pixels wide and `heightShare` of the frame's client area high, never smaller than
// it is nor larger than that area. A form outside the frame keeps its size.
void ResizeForFirstRun(QWidget* form, int clientWidth, double heightShare);
// Sizes the form's client area (and its sub-window around it) for a designed size.
void SetDesignSize(QWidget* form, float width, float height);
// The form cannot be sized below this designed size.
void SetDesignMinimumSize(QWidget* form, float width, float height);
