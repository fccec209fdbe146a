// SPDX-License-Identifier: MIT
#include "app/run_app.hpp"

#include "app/application.hpp"
#include "app/crash_handler.hpp"
#include "gui/common/app_version.hpp"
#include "gui/common/qt_strings.hpp"
#include "gui/main_window/main_window.hpp"

#include <QCoreApplication>
#include <QFileInfo>
#include <QFontDatabase>
#include <QStyleFactory>

#include <exception>
#include <utility>

namespace quorvane {
namespace {

constexpr const char* ICON_RELATIVE_PATH = "assets/tarvex_solver_icon_1024.png";

/// Where the program's own resources lie: in a development build the source
/// tree's resources folder, in the packaged application the executable's folder.
QString unit_dir()
{
#if defined(QUORVANE_APP_RESOURCE_DIR)
    return QStringLiteral(QUORVANE_APP_RESOURCE_DIR);
#else
    return QFileInfo(QCoreApplication::applicationFilePath()).canonicalPath();
#endif
}

} // namespace

std::optional<QIcon> app_icon_from(const QString& executable_path, const QString& unit_folder)
{
    QStringList candidates;
    if (!executable_path.isEmpty()) {
        const QFileInfo exe(executable_path);
        const QString real =
            exe.canonicalFilePath().isEmpty() ? exe.absoluteFilePath() : exe.canonicalFilePath();
        candidates << QFileInfo(real).absolutePath() + "/" + ICON_RELATIVE_PATH;
    }
    if (!unit_folder.isEmpty()) {
        const QFileInfo unit(unit_folder);
        const QString real =
            unit.canonicalFilePath().isEmpty() ? unit.absoluteFilePath() : unit.canonicalFilePath();
        candidates << real + "/" + ICON_RELATIVE_PATH;
    }
    for (const QString& c : candidates) {
        const QFileInfo info(c);
        if (!info.exists() || !info.isFile())
            continue;
        // QIcon(path) is never null for an existing file; whether it is an
        // image shows when a pixmap is asked for.
        QIcon icon(c);
        if (!icon.isNull() && !icon.pixmap(32, 32).isNull())
            return icon;
    }
    return std::nullopt;
}

std::optional<QIcon> _app_icon()
{
    return app_icon_from(QCoreApplication::applicationFilePath(), unit_dir());
}

void _set_windows_app_id()
{
    // Only Windows groups task-bar entries by an explicit application identity.
}

FontPrewarm::FontPrewarm(std::function<void()> task)
    : task_(std::move(task))
{
}

FontPrewarm::~FontPrewarm()
{
    if (thread_.joinable())
        thread_.join();
}

void FontPrewarm::start()
{
    if (thread_.joinable())
        return;
    thread_ = std::thread([this] {
        app::run_guarded_thread_body(task_);
    });
}

void FontPrewarm::_warm()
{
    try {
        // The font database is thread-safe; asking it for the families and
        // for the default family's styles and sizes builds its lists.
        const QFont general = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        (void)QFontDatabase::families();
        (void)QFontDatabase::styles(general.family());
        (void)QFontDatabase::font(general.family(), QString(), general.pointSize());
        (void)QFontDatabase::systemFont(QFontDatabase::FixedFont);
    } catch (const std::exception&) {
        // The first plot builds the lists itself.
    }
}

int detail::run_app_with(int argc, char** argv, const MainWindowFactory& make_main_window)
{
    _set_windows_app_id();
    app::Application application(argc, argv);
    try {
        QCoreApplication::setApplicationName(gui::to_qstring(APP_NAME));
        QCoreApplication::setOrganizationName(QStringLiteral("Quorvane"));
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        if (const std::optional<QIcon> icon = _app_icon())
            QApplication::setWindowIcon(*icon);

        // Declared first so that it is joined after the window has gone and
        // before the application object does.
        FontPrewarm prewarm;
        const std::unique_ptr<QWidget> window = make_main_window();
        window->show();
        prewarm.start();
        return QApplication::exec();
    } catch (...) {
        // Handled here rather than by the caller: once this function returns,
        // the application object is gone and no box could be shown.
        app::handle_unhandled_exception(std::current_exception());
        return 1;
    }
}

int run_app(int argc, char** argv)
{
    return detail::run_app_with(argc, argv, [] {
        return std::make_unique<gui::MainWindow>();
    });
}

} // namespace quorvane
