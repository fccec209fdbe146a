// SPDX-License-Identifier: MIT
#include "gui/common/report_export.hpp"

#include "gui/common/file_save.hpp"
#include "gui/common/prompts.hpp"
#include "gui/common/qt_strings.hpp"
#include "gui/common/report_text.hpp"

#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QWidget>

namespace quorvane::gui {

ReportExportMixin::ReportExportMixin(QWidget* host)
    : host_(host)
{
}

QHBoxLayout* ReportExportMixin::make_export_button_row()
{
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    btn_copy = new QPushButton(QStringLiteral("Copy Report"), host_);
    btn_save = new QPushButton(QString::fromUtf8("Save Results\u2026"), host_);
    row->addWidget(btn_copy);
    row->addWidget(btn_save);
    QObject::connect(btn_copy, &QPushButton::clicked, btn_copy, [this] {
        copy_report();
    });
    QObject::connect(btn_save, &QPushButton::clicked, btn_save, [this] {
        save_report();
    });
    return row;
}

QString ReportExportMixin::build_report_text() const
{
    const std::string text = compose_report_text(to_std(host_->windowTitle()), report_provenance(),
        format_layer_structure(_report_sim), to_std(_report_body()));
    return to_qstring(text);
}

void ReportExportMixin::copy_report() const
{
    // Built first: a failure leaves the clipboard as it was.
    const QString text = build_report_text();
    QGuiApplication::clipboard()->setText(text);
}

QString report_save_path(const QString& chosen)
{
    return chosen.toLower().endsWith(QStringLiteral(".txt")) ? chosen : chosen + QStringLiteral(".txt");
}

void ReportExportMixin::save_report()
{
    const QString chosen = prompts().save_file_name(host_,
        { .caption = QStringLiteral("Save Results"),
            .dir = report_basename + QStringLiteral(".txt"),
            .filter = QStringLiteral("Text files (*.txt);;All files (*)"),
            .default_suffix = QStringLiteral("txt") });
    if (chosen.isEmpty())
        return;
    const QString path = report_save_path(chosen);
    // The dialog's own question covered the name as chosen; a name that only
    // now gains ".txt" gets the same question before an existing file goes.
    if (path != chosen && QFileInfo::exists(path)) {
        const auto answer = prompts().question(host_, QStringLiteral("Save Results"),
            QStringLiteral("%1 already exists.\nDo you want to replace it?").arg(QFileInfo(path).fileName()),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes)
            return;
    }
    const QByteArray bytes = build_report_text().toUtf8();
    if (const std::optional<QString> why = save_file_contents(path, bytes))
        prompts().warning(host_, QStringLiteral("Save failed"),
            QStringLiteral("Could not save the report to %1: %2").arg(path, *why));
}

} // namespace quorvane::gui
