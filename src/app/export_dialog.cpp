// The export dialog; see export_dialog.h.
#include "app/export_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/translation.h"

namespace app {

// Builds the widgets as children of the dialog, so Qt deletes them with it. The Browse handler
// keeps its own copy of chooseFolder, because clicks arrive after the constructor has returned.
ExportDialog::ExportDialog(QWidget* parent, const QString& what,
                           std::function<QString(QWidget*, const QString&)> chooseFolder)
    : QDialog(parent) {
    setObjectName(QStringLiteral("ExportDialog"));
    setWindowTitle(uiText("Export"));
    auto* layout = new QFormLayout(this);
    auto* heading = new QLabel(what, this);
    heading->setObjectName(QStringLiteral("WhatLabel"));
    layout->addRow(heading);

    FormatBox = new QComboBox(this);
    FormatBox->setObjectName(QStringLiteral("FormatBox"));
    FormatBox->setAccessibleName(uiText("Format"));
    // Each entry carries its Format value as item data, which options() reads back, so these
    // entries can be reordered freely.
    FormatBox->addItem(uiText("Maildir (a folder tree for mail programs and servers)"),
                       static_cast<int>(exporting::Format::Maildir));
    FormatBox->addItem(uiText("mbox (one file per folder)"),
                       static_cast<int>(exporting::Format::Mbox));
    FormatBox->addItem(uiText(".eml (one file per message)"),
                       static_cast<int>(exporting::Format::Eml));
    layout->addRow(uiText("&Format:"), FormatBox);

    auto* target = new QHBoxLayout;
    TargetEdit = new QLineEdit(this);
    TargetEdit->setObjectName(QStringLiteral("TargetEdit"));
    TargetEdit->setAccessibleName(uiText("Target folder"));
    BrowseButton = new QPushButton(uiText("&Browse…"), this);
    BrowseButton->setObjectName(QStringLiteral("BrowseButton"));
    target->addWidget(TargetEdit);
    target->addWidget(BrowseButton);
    layout->addRow(uiText("&Target folder:"), target);

    ExistingBox = new QComboBox(this);
    ExistingBox->setObjectName(QStringLiteral("ExistingBox"));
    ExistingBox->setAccessibleName(uiText("When files exist"));
    // These entries carry no data: options() goes by their position, 0 for neither flag, 1 for
    // resume and 2 for force. Reordering them means changing options() too.
    ExistingBox->addItem(uiText("Stop and leave them alone"));
    ExistingBox->addItem(uiText("Add only what is missing"));
    ExistingBox->addItem(uiText("Replace them"));
    layout->addRow(uiText("&When files exist:"), ExistingBox);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    OkButton = buttons->button(QDialogButtonBox::Ok);
    OkButton->setText(uiText("&Export"));
    layout->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(TargetEdit, &QLineEdit::textChanged, this, &ExportDialog::updateOk);
    connect(BrowseButton, &QPushButton::clicked, this, [this, chooseFolder] {
        const QString dir = chooseFolder(this, TargetEdit->text());
        // An empty answer, as from a cancelled file dialog, keeps the path already typed.
        // Otherwise setText emits textChanged, which brings the Export button up to date.
        if (!dir.isEmpty())
            TargetEdit->setText(dir);
    });
    // The field starts empty and has emitted no textChanged yet, so the button's first state is
    // set here.
    updateOk();
}

// Trims as options() does, so a target of spaces alone leaves the button disabled instead of
// giving an empty path.
void ExportDialog::updateOk() {
    OkButton->setEnabled(!TargetEdit->text().trimmed().isEmpty());
}

// The position sets at most one of the two flags: "Add only what is missing" gives resume = true
// and force = false, and the first entry leaves both false.
exporting::ExportOptions ExportDialog::options() const {
    exporting::ExportOptions o;
    o.format = static_cast<exporting::Format>(FormatBox->currentData().toInt());
    o.out = TargetEdit->text().trimmed().toStdString();
    o.resume = ExistingBox->currentIndex() == 1;
    o.force = ExistingBox->currentIndex() == 2;
    return o;
}

}  // namespace app
