// SPDX-License-Identifier: GPL-3.0-or-later
// Program-wide state shared by the windows; it lives for the whole run.
#pragma once

#include <QString>

#include <cstdint>

// The program's version, shown in the start-up connection message and the about box.
inline constexpr char kProgramVersion[] = "2.00D";
// The name the program registers under, and its working directory below the
// host client's home.
inline constexpr char kApplicationName[] = "QLPST";

// The host's reply to "sau:hassysop", read once at start-up.
extern QString HasSysopReply;
// The article being edited; 0 = a new article.
extern std::int16_t CurrentArticle;

// Which of Delete and Modify Article the selection window serves.
enum DelModModes : std::int16_t { DelModDelete = 1, DelModModify = 2 };
extern std::int16_t DelModMode;
