#pragma once

#include <QAbstractTableModel>
#include <QDialog>
#include <QStyledItemDelegate>

#include <functional>
#include <optional>
#include <vector>

#include "search/excerpt.h"
#include "search/index.h"
#include "search/query.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTreeView;

namespace app {

// The results of one search: Folder, Subject, Sender, Date and Text, newest first. A row's
// excerpt is made when a view first asks for it (only the rows in sight).
class SearchResultModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    enum Column { FolderColumn, SubjectColumn, SenderColumn, DateColumn, TextColumn, ColumnCount };
    // The marks of the excerpt (a QVariantList of QPoint(begin, end) in QString positions).
    static constexpr int MarksRole = Qt::UserRole + 1;

    using TextOf = std::function<std::string(const search::Hit&)>;
    explicit SearchResultModel(TextOf textOf, QObject* parent = nullptr);

    void setResult(std::vector<search::Hit> hits, search::Query query);
    const search::Hit& hit(int row) const { return hits_[static_cast<std::size_t>(row)]; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  private:
    const search::Excerpt& excerpt(int row) const;

    TextOf textOf_;
    std::vector<search::Hit> hits_;
    search::Query query_;
    mutable std::vector<std::optional<search::Excerpt>> excerpts_;
};

// Paints the Text column with its marked words in bold on the highlight colour.
class ExcerptDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};

// Edit > Find in Mail Store: a search field and the list of the messages found in every folder.
// Choosing a result (Enter, a double click, Go to Message) hands it to the window.
class FindInStoreDialog : public QDialog {
    Q_OBJECT
  public:
    using Search = std::function<search::SearchResult(const search::Query&)>;
    // Whether the window could make the hit current; false with a reason to show.
    using Choose = std::function<QString(const search::Hit&)>;

    FindInStoreDialog(Search search, SearchResultModel::TextOf textOf, Choose choose,
                      QWidget* parent = nullptr);

    QLineEdit* SearchEdit = nullptr;
    QPushButton* FindButton = nullptr;
    QTreeView* ResultList = nullptr;
    QLabel* SearchStatus = nullptr;
    QPushButton* GoButton = nullptr;
    SearchResultModel* results() const { return model_; }

    // Runs the search field's query and fills the list.
    void runSearch();
    // Hands the current result to the window.
    void chooseCurrent();
    // How far the index is, for the note under a search made while it is being built.
    void setIndexProgress(qint64 done, qint64 total);

  private:
    void showCount(const search::SearchResult& result);

    Search search_;
    Choose choose_;
    SearchResultModel* model_ = nullptr;
    qint64 indexedDone_ = -1;
    qint64 indexedTotal_ = -1;
};

}  // namespace app
