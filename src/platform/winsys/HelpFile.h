// SPDX-License-Identifier: GPL-3.0-or-later
// A help file: a folder under the help directory with an index, topics.tsv, and
// one Markdown file per topic. Each index line holds a topic's context number,
// its file, its title and its keywords separated by ";", split by TABs. A line
// "!title <text>" names the help file; "#" starts a comment. Context 0 is the
// contents topic.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace winsys {

struct HelpTopic {
    int context = 0;
    QString file;
    QString title;
    QStringList keywords;
};

class HelpFile {
public:
    // helpFile is the name the program asks for ("qlpst202.hlp", possibly with a
    // directory, which is ignored); it is read from directory. On failure error
    // tells the user why.
    static std::optional<HelpFile> open(const QString& helpFile, const QString& directory,
                                        QString* error);

    const QString& title() const { return title_; }
    const std::vector<HelpTopic>& topics() const { return topics_; }
    // Context 0 and the first topic when none has context 0.
    const HelpTopic& contents() const;
    // nullptr when no topic has that context (0 = the contents topic).
    const HelpTopic* byContext(int context) const;
    const HelpTopic* byFile(const QString& file) const;
    // Every keyword once, sorted without regard to case.
    const QStringList& keywords() const { return keywords_; }
    // The topics listing the keyword (letter case ignored), in index order.
    std::vector<const HelpTopic*> byKeyword(const QString& keyword) const;
    // The first keyword of the sorted list that starts with prefix, or "".
    QString firstKeywordStartingWith(const QString& prefix) const;
    QString topicPath(const HelpTopic& topic) const;

private:
    void collectKeywords();

    QString directory_;
    QString title_;
    std::vector<HelpTopic> topics_;
    QStringList keywords_;
};

}  // namespace winsys
