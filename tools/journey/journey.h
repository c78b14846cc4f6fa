// The whole journey through both programs' real windows: Krastel scans the song-list page and saves
// the link file, Velmora imports it and downloads every song. Needs a QApplication; MUSIC_SITE must be
// set before the first call.
#pragma once

#include "base/bytes.h"

#include <QString>
#include <QStringList>

#include <array>
#include <vector>

struct JourneyOptions {
    QString programFolder;    // both windows' program folder: the link file and Music land here
    QString albumAddress;     // the page Krastel scans
    int threads = 3;          // typed into Velmora's thread-count box
    QString screenshotFolder; // empty: no screenshots
    QString screenshotPrefix; // put before each screenshot's name (a run at another scale, say)
    int timeoutMs = 45000;    // for the whole journey
};

struct JourneyResult {
    bool completed = false;                // the download run reached its completion prompt
    QString failure;                       // what went wrong when not completed
    QString linkFilePath;                  // the path Krastel saved to
    QString scanMessage;                   // the text of Krastel's result message
    std::vector<std::array<Text, 5>> rows; // Velmora's task rows, cells in code page 936
    QStringList captions;                  // Krastel's and Velmora's window captions
    QStringList messages;                  // every message box answered, "title: text"
    QStringList screenshots;               // the files written
};

JourneyResult runJourney(const JourneyOptions& options);

// A row's cells joined by " | ", in UTF-8, for printing.
QString rowLine(const std::array<Text, 5>& cells);
