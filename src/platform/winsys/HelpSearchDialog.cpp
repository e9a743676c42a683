// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/winsys/HelpSearchDialog.h"

#include "platform/winsys/HelpViewer.h"

#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

namespace winsys {

// Runs the keyword search of a help window: the keyword box selects a row in the keyword list,
// showTopics turns the keyword into a list of topics, and goToTopic hands the chosen topic to the
// viewer and closes the dialog. The keyword list is filled here, while later lookups ask the
// viewer's help file again. A topic row carries only its file name, which goToTopic resolves when
// it is needed. The viewer is used while the dialog is being built, so it must not be null.
HelpSearchDialog::HelpSearchDialog(HelpViewer* viewer)
    : QDialog(viewer),
      viewer_(viewer),
      keywordEdit_(new QLineEdit(this)),
      keywordList_(new QListWidget(this)),
      topicList_(new QListWidget(this)),
      showButton_(new QPushButton(QStringLiteral("&Show Topics"), this)),
      goToButton_(new QPushButton(QStringLiteral("&Go To"), this))
{
    setObjectName("helpSearchDialog");
    setWindowTitle(QStringLiteral("Search"));
    setWindowModality(Qt::WindowModal);
    keywordEdit_->setObjectName("keywordEdit");
    keywordList_->setObjectName("keywordList");
    topicList_->setObjectName("topicList");
    showButton_->setObjectName("showTopics");
    goToButton_->setObjectName("goTo");
    auto* close = new QPushButton(QStringLiteral("Close"), this);

    auto* wordLabel = new QLabel(
        QStringLiteral("Type a &word, or select one from the list.\nThen choose Show Topics."),
        this);
    wordLabel->setBuddy(keywordEdit_);
    auto* topicLabel = new QLabel(QStringLiteral("Select a &topic, then choose Go To."), this);
    topicLabel->setBuddy(topicList_);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);

    keywordList_->addItems(viewer->helpFile().keywords());
    keywordList_->setMinimumHeight(140);
    topicList_->setMinimumHeight(90);
    // No topic is listed yet. The currentRowChanged connection below enables the button once a row
    // is current and disables it when clearing the list makes the row -1.
    goToButton_->setEnabled(false);

    auto* grid = new QGridLayout(this);
    grid->addWidget(wordLabel, 0, 0);
    grid->addWidget(close, 0, 1);
    grid->addWidget(keywordEdit_, 1, 0);
    grid->addWidget(showButton_, 1, 1);
    grid->addWidget(keywordList_, 2, 0);
    grid->addWidget(line, 3, 0, 1, 2);
    grid->addWidget(topicLabel, 4, 0);
    grid->addWidget(topicList_, 5, 0);
    grid->addWidget(goToButton_, 5, 1, Qt::AlignTop);
    grid->setColumnStretch(0, 1);
    resize(440, 420);

    // textEdited reports only the user's typing, not setText, so clicking a keyword fills the box
    // without starting another prefix search that could move the selection.
    connect(keywordEdit_, &QLineEdit::textEdited, this,
            &HelpSearchDialog::selectKeywordStartingWith);
    connect(keywordEdit_, &QLineEdit::returnPressed, this, &HelpSearchDialog::showTopics);
    connect(keywordList_, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { keywordEdit_->setText(item->text()); });
    connect(keywordList_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        keywordEdit_->setText(item->text());
        showTopics();
    });
    connect(showButton_, &QPushButton::clicked, this, &HelpSearchDialog::showTopics);
    connect(topicList_, &QListWidget::currentRowChanged, this,
            [this](int row) { goToButton_->setEnabled(row >= 0); });
    connect(topicList_, &QListWidget::itemDoubleClicked, this, &HelpSearchDialog::goToTopic);
    connect(goToButton_, &QPushButton::clicked, this, &HelpSearchDialog::goToTopic);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
}

void HelpSearchDialog::setKeyword(const QString& keyword)
{
    keywordEdit_->setText(keyword);
    // setText does not emit textEdited, so the matching row has to be selected by a direct call.
    selectKeywordStartingWith(keyword);
    keywordEdit_->setFocus();
    // With the whole text selected, the first key typed replaces the filled-in keyword.
    keywordEdit_->selectAll();
}

void HelpSearchDialog::selectKeywordStartingWith(const QString& prefix)
{
    const QString keyword = viewer_->helpFile().firstKeywordStartingWith(prefix);
    // MatchFixedString compares the whole text without regard to case, so only the row of this
    // keyword matches, not longer ones that start with it.
    const QList<QListWidgetItem*> items = keywordList_->findItems(keyword, Qt::MatchFixedString);
    // When no keyword starts with the prefix, the earlier selection stays, which is why showTopics
    // checks the selected row against the text again.
    if (!keyword.isEmpty() && !items.isEmpty()) {
        keywordList_->setCurrentItem(items.front());
        keywordList_->scrollToItem(items.front(), QAbstractItemView::PositionAtTop);
    }
}

void HelpSearchDialog::showTopics()
{
    // A typed start of a keyword stands for the keyword selected by it.
    QString keyword = keywordEdit_->text().trimmed();
    // With "pri" typed and "Printing" selected, "pri" lists no topics itself, so "Printing" is
    // used. A selected row that does not start with the text is left over from earlier typing and
    // is ignored.
    if (viewer_->helpFile().byKeyword(keyword).empty() && keywordList_->currentItem() &&
        keywordList_->currentItem()->text().startsWith(keyword, Qt::CaseInsensitive))
        keyword = keywordList_->currentItem()->text();
    topicList_->clear();
    for (const HelpTopic* topic : viewer_->helpFile().byKeyword(keyword)) {
        // Passing the list as parent appends the item and makes the list its owner.
        auto* item = new QListWidgetItem(topic->title, topicList_);
        item->setData(Qt::UserRole, topic->file);
    }
    if (topicList_->count() > 0) {
        // Making the first row current also enables Go To through currentRowChanged.
        topicList_->setCurrentRow(0);
        topicList_->setFocus();
    }
}

void HelpSearchDialog::goToTopic()
{
    const QListWidgetItem* item = topicList_->currentItem();
    if (!item)
        return;
    // If the file name no longer belongs to a topic, nothing is shown and the dialog stays open.
    if (const HelpTopic* topic = viewer_->helpFile().byFile(item->data(Qt::UserRole).toString())) {
        viewer_->showTopic(*topic);
        accept();
    }
}

}  // namespace winsys
