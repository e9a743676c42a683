// SPDX-License-Identifier: GPL-3.0-or-later
#include "reading/ArticleRetrieval.h"

#include "dialogs/MessageBox.h"
#include "hostlink/Catalogue.h"
#include "hostlink/CommandText.h"
#include "platform/dosfs/DosFs.h"
#include "platform/richtext/TextControl.h"
#include "reading/ArticleViewer.h"
#include "state/ProgramState.h"

#include <QDate>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTextCursor>
#include <QTextDocument>
#include <QTime>

#include <cmath>

namespace {

// Fetches one article from the host in two steps, first its record and then its body, and puts
// both into the viewer or the editor. ViewArticle and LoadArticleForModify share loadRichText for
// bodies in rich text and read plain bodies directly. Each keeps its record in a program-wide
// variable, ViewRecord or ArticleRecord, which must be set before the window code that reads it
// runs. A failed step shows a message and ends the operation, through ViewOk in the viewer and a
// false result in the editor.
void warn(const QString& text, const QString& title)
{
    ShowMessageBox(text, msgbox::IconExclamation, title);
}

// Takes the field's text as UTF-8, which is how QString reads a std::string.
QString text(const auto& field)
{
    return QString::fromStdString(field.text());
}

// The rich text of `number` through the work file into `area`; the work file is
// gone afterwards. False when the download or the load failed.
bool loadRichText(richtext::TextControl& area, std::int16_t number, std::int32_t backColor)
{
    if (!hostlink::downloadArticleRtf(number))
        return false;
    // The path is built from the current directory at this moment, so the directory must not
    // change between the download and the load.
    const auto native =
        dosfs::toNativePath(dosfs::joinPath(dosfs::currentDirectory(), hostlink::workFileName()));
    if (!native)
        return false;
    // The result is kept in a variable so that the work file can be removed after a failed load as
    // well as a good one.
    const bool loaded = area.loadRtf(*native);
    QFile::remove(*native);
    if (loaded)
        area.setBackgroundColor(colorFromRecord(backColor));
    return loaded;
}

// The caret to the first character and the view to it, past the page's margin;
// setting the zoom brings the caret into view.
void showTextStart(richtext::TextControl& area)
{
    area.setTextCursor(QTextCursor(area.document()));
    area.setZoomPercent(area.zoomPercent());
}

// A day number as a date and a time, the way the original calendar counts it: the
// whole days from 30 December 1899 (negative before it), the fraction's size the time.
struct PostedMoment {
    QDate date;
    QTime time;
};

// The finite check comes first because a NaN would pass both range comparisons.
std::optional<PostedMoment> postedMoment(double postedAt)
{
    // Outside the years 100 to 9999 no calendar value exists.
    if (!std::isfinite(postedAt) || postedAt < -657434.0 || postedAt >= 2958466.0)
        return std::nullopt;
    // Truncation goes toward zero, so -1.25 gives day -1 and a fraction of 0.25: 29 December 1899,
    // 06:00. Rounding down would give day -2 and 18:00.
    const double days = std::trunc(postedAt);
    auto seconds = static_cast<int>(std::lround(std::fabs(postedAt - days) * 86400.0));
    QDate date = QDate(1899, 12, 30).addDays(static_cast<qint64>(days));
    // Rounding to whole seconds can fill the day: 1.999999 leaves 86399.9 seconds, rounded to
    // 86400. QTime would wrap that to midnight of the same date, so the date is moved here: 1
    // January 1900, 00:00.
    if (seconds >= 86400) {
        seconds = 0;
        date = date.addDays(postedAt < 0 ? -1 : 1);
    }
    return PostedMoment{date, QTime(0, 0).addSecs(seconds)};
}

}  // namespace

QString FormatPostedDate(double postedAt)
{
    const auto moment = postedMoment(postedAt);
    if (!moment)
        return QString();
    // 45000.75 falls on 15 March 2023 and gives "03/15/23". Two digits of the year are kept, so
    // 1923 and 2023 look alike.
    return QStringLiteral("%1/%2/%3")
        .arg(moment->date.month(), 2, 10, QLatin1Char('0'))
        .arg(moment->date.day(), 2, 10, QLatin1Char('0'))
        .arg(moment->date.year() % 100, 2, 10, QLatin1Char('0'));
}

QString FormatPostedTime(double postedAt)
{
    const auto moment = postedMoment(postedAt);
    if (!moment)
        return QString();
    // Hour 0 becomes 12 AM, hour 12 stays 12 PM and hour 18 becomes 06 PM.
    const int hour = moment->time.hour();
    return QStringLiteral("%1:%2 %3")
        .arg(hour % 12 == 0 ? 12 : hour % 12, 2, 10, QLatin1Char('0'))
        .arg(moment->time.minute(), 2, 10, QLatin1Char('0'))
        .arg(hour < 12 ? QStringLiteral("AM") : QStringLiteral("PM"));
}

bool AnyArticleAvailable()
{
    if (hostlink::serverHasArticles())
        return true;
    if (DelModMode == DelModDelete)
        warn(QStringLiteral("There are no articles available to delete!"),
             QStringLiteral("Delete Article"));
    else
        warn(QStringLiteral("There are no articles available to modify!"),
             QStringLiteral("Modify Article"));
    return false;
}

void ViewArticle(ArticleViewer& viewer, std::int16_t number)
{
    // Set afresh on each call, so an earlier failure does not linger; ArticleViewer::step reads it
    // right after the call.
    ViewOk = true;
    const auto record = hostlink::readArticleHead(number);
    if (!record) {
        warn(QStringLiteral("You cannot view this article!"), QStringLiteral("View Article"));
        ViewOk = false;
        return;
    }
    // Must be stored before layoutControls below, which reads the attachment from ViewRecord and
    // not from a parameter.
    ViewRecord = *record;

    viewer.setWindowTitle(QStringLiteral("Article #") + QString::number(number));
    viewer.lblFrom()->setText(QLatin1Char(' ') + text(ViewRecord.Author));
    viewer.lblTopic()->setText(QLatin1Char(' ') + text(ViewRecord.Topic));
    viewer.lblDate()->setText(QLatin1Char(' ') + FormatPostedDate(ViewRecord.PostedAt));
    viewer.lblTime()->setText(QLatin1Char(' ') + FormatPostedTime(ViewRecord.PostedAt));

    const bool attached = !ViewRecord.AttachedFile.startsBlank();
    viewer.lblFile()->setText(attached ? QStringLiteral("The file ") +
                                      QString::fromStdString(ViewRecord.AttachedFile.trimmed()) +
                                      QStringLiteral(" is attached to this article!")
                                       : QString());
    viewer.cmdFile()->setEnabled(attached);
    // The viewer is reused without being resized, so no resize event would adjust the text area
    // when the attachment notice appears or goes.
    viewer.layoutControls();

    richtext::TextControl& area = *viewer.textControl();
    // Clears what the previous article left. Without this a failed download would show the old
    // body under the new header, and a plain-text article would keep the old background colour.
    area.setText(QString());
    area.setBackgroundColor(Qt::white);
    // A nonzero HasText selects the rich-text body; zero means plain text, not an empty article.
    if (ViewRecord.HasText != 0) {
        if (!loadRichText(area, ViewRecord.Number, ViewRecord.BackColor)) {
            warn(QStringLiteral("Error downloading article RTF!"), QStringLiteral("View Article"));
            ViewOk = false;
            return;
        }
    } else {
        const auto plainText = hostlink::readArticleText(number);
        if (!plainText) {
            warn(QStringLiteral("Error in text packet!"),
                 QStringLiteral("Article #") + QString::number(number));
            ViewOk = false;
            return;
        }
        area.setText(*plainText);
    }
    showTextStart(area);
}

bool LoadArticleForModify(ArticleEditorTarget& editor)
{
    const auto record = hostlink::readArticleHead(CurrentArticle);
    if (!record) {
        warn(QStringLiteral("You cannot modify this article!"), QStringLiteral("Modify Article"));
        return false;
    }
    // Stored before the body is fetched, because the steps below and the properties dialog take
    // their values from it.
    ArticleRecord = *record;

    richtext::TextControl& area = editor.articleText();
    if (ArticleRecord.HasText != 0) {
        if (!loadRichText(area, ArticleRecord.Number, ArticleRecord.BackColor)) {
            warn(QStringLiteral("Error downloading article RTF!"),
                 QStringLiteral("Modify Article"));
            return false;
        }
    } else {
        const auto plainText = hostlink::readArticleText(ArticleRecord.Number);
        if (!plainText) {
            warn(QStringLiteral("Error in text packet!"),
                 QStringLiteral("Article #") + QString::number(ArticleRecord.Number));
            return false;
        }
        area.setText(*plainText);
    }

    editor.setDetachItem(ArticleRecord.AttachedFile.startsBlank()
                             ? QString()
                             : QStringLiteral("Detach File: ") + text(ArticleRecord.AttachedFile));
    // The dialog is filled from ArticleRecord and the editor counts as saved once shown, so both
    // calls come after everything is loaded.
    editor.createPropertiesDialog();
    editor.showLoadedArticle();
    return true;
}

void InitNewArticleRecord()
{
    // Saved first, since the next statement resets the whole record.
    const std::int32_t backColor = ArticleRecord.BackColor;
    ArticleRecord = protocol::ArticleRecord{};
    ArticleRecord.NewFlag = protocol::kTrue;
    ArticleRecord.RestrictByClass = protocol::kTrue;
    ArticleRecord.ShowToCS = protocol::kTrue;
    ArticleRecord.ShowToAA = protocol::kTrue;
    ArticleRecord.HasText = protocol::kTrue;
    ArticleRecord.Days = 1;
    ArticleRecord.BackColor = backColor;
}

std::int32_t colorToRecord(const QColor& color)
{
    // Red 255, green 128, blue 0 gives 255 + 128 * 256 = 33023. The alpha value is not kept.
    return static_cast<std::int32_t>(color.red() | (color.green() << 8) | (color.blue() << 16));
}

QColor colorFromRecord(std::int32_t value)
{
    // Unsigned, so the shifts bring in zeros; the top byte is ignored. 33023 gives back 255, 128,
    // 0.
    const auto rgb = static_cast<std::uint32_t>(value);
    return QColor(static_cast<int>(rgb & 0xff), static_cast<int>((rgb >> 8) & 0xff),
                  static_cast<int>((rgb >> 16) & 0xff));
}
