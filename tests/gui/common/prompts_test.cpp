// SPDX-License-Identifier: MIT
// The prompts seam: a scripted recorder stands in for every modal box and
// file dialog, so that window tests never block.
#include "gui/common/prompts.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QTimer>
#include <QtTest>

using namespace quorvane::gui;

class PromptsTest : public QObject {
    Q_OBJECT
private slots:
    void records_kind_title_text_and_answers_in_order();
    void unscripted_boxes_take_a_safe_answer();
    void scoped_prompts_restore_the_previous_ones();
    void file_dialogs_record_the_request_and_cancel_when_unscripted();
    void real_box_reports_its_check_box_and_action_button();
};

void PromptsTest::records_kind_title_text_and_answers_in_order()
{
    ScriptedPrompts p;
    ScopedPrompts use(p);
    p.button_answers = { QMessageBox::Ok, QMessageBox::Yes }; // consumed by every box in turn

    prompts().warning(nullptr, "Bad value", "Row 2: thickness is not a number ('x').");
    QCOMPARE(prompts().question(nullptr, "Replace?", "Replace the file?"), QMessageBox::Yes);
    prompts().show_box(nullptr,
        { .kind = PromptKind::critical,
            .title = "Quorvane",
            .text = "An unexpected error occurred.",
            .informative_text = "boom",
            .detailed_text = "trace" });

    QCOMPARE(p.records.size(), std::size_t(3));
    QCOMPARE(p.records[0].kind, PromptKind::warning);
    QCOMPARE(p.records[0].title, QString("Bad value"));
    QCOMPARE(p.records[0].text, QString("Row 2: thickness is not a number ('x')."));
    QCOMPARE(p.records[1].kind, PromptKind::question);
    QCOMPARE(p.records[2].kind, PromptKind::critical);
    QCOMPARE(p.records[2].informative_text, QString("boom"));
    QCOMPARE(p.records[2].detailed_text, QString("trace"));
    QCOMPARE(p.records[2].thread, QThread::currentThread());
    QCOMPARE(p.of_kind(PromptKind::critical).size(), std::size_t(1));
}

void PromptsTest::unscripted_boxes_take_a_safe_answer()
{
    ScriptedPrompts p;
    ScopedPrompts use(p);
    // A question without a scripted answer must not say Yes to anything.
    QCOMPARE(prompts().question(nullptr, "Replace?", "?"), QMessageBox::No);
    QCOMPARE(
        prompts().question(nullptr, "Replace?", "?", QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes),
        QMessageBox::Yes);
    QCOMPARE(prompts().show_box(nullptr, { .kind = PromptKind::information, .title = "t", .text = "x" }),
        QMessageBox::Ok);
    QCOMPARE(prompts().show_box(nullptr,
                 { .kind = PromptKind::warning,
                     .title = "t",
                     .buttons = QMessageBox::Save | QMessageBox::Discard }),
        QMessageBox::Save);
}

void PromptsTest::scoped_prompts_restore_the_previous_ones()
{
    Prompts* production = &prompts();
    QVERIFY(dynamic_cast<WidgetPrompts*>(production) != nullptr);
    ScriptedPrompts outer, inner;
    {
        ScopedPrompts a(outer);
        {
            ScopedPrompts b(inner);
            QCOMPARE(&prompts(), static_cast<Prompts*>(&inner));
        }
        QCOMPARE(&prompts(), static_cast<Prompts*>(&outer));
    }
    QCOMPARE(&prompts(), production);
}

void PromptsTest::file_dialogs_record_the_request_and_cancel_when_unscripted()
{
    ScriptedPrompts p;
    ScopedPrompts use(p);
    p.file_answers = { "/tmp/a.tjson" };
    QCOMPARE(prompts().open_file_name(nullptr, { .caption = "Open", .dir = "/tmp", .filter = "*.tjson" }),
        QString("/tmp/a.tjson"));
    QCOMPARE(prompts().save_file_name(nullptr,
                 { .caption = "Save Results",
                     .dir = "run.txt",
                     .filter = "Text files (*.txt)",
                     .default_suffix = "txt" }),
        QString());
    QCOMPARE(p.records.size(), std::size_t(2));
    QCOMPARE(p.records[0].kind, PromptKind::open_file);
    QCOMPARE(p.records[1].kind, PromptKind::save_file);
    QCOMPARE(p.records[1].title, QString("Save Results"));
    QCOMPARE(p.records[1].text, QString("run.txt"));
    QCOMPARE(p.records[1].default_suffix, QString("txt"));
}

void PromptsTest::real_box_reports_its_check_box_and_action_button()
{
    // The production box, driven from a timer while it runs modally.
    struct Case {
        bool tick, press_action;
    };
    for (const Case c : { Case { true, true }, Case { false, false } }) {
        bool checked = !c.tick;
        bool pressed = !c.press_action;
        QTimer::singleShot(0, [c] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box);
            QVERIFY(box->checkBox());
            QCOMPARE(box->checkBox()->text(), QString("Don't show this again"));
            box->checkBox()->setChecked(c.tick);
            QAbstractButton* action = nullptr;
            for (QAbstractButton* b : box->buttons())
                if (b->text() == "Licence")
                    action = b;
            QVERIFY(action);
            (c.press_action ? action : box->button(QMessageBox::Close))->click();
        });
        WidgetPrompts real;
        real.show_box(nullptr,
            { .kind = PromptKind::information,
                .title = "About",
                .text = "<b>x</b>",
                .buttons = QMessageBox::Close,
                .text_format = Qt::RichText,
                .check_box_text = "Don't show this again",
                .check_box_checked = &checked,
                .action_button_text = "Licence",
                .action_button_clicked = &pressed });
        QCOMPARE(checked, c.tick);
        QCOMPARE(pressed, c.press_action);
    }
}

QTEST_MAIN(PromptsTest)
#include "prompts_test.moc"
