// SPDX-License-Identifier: MIT
#include "gui/common/window_state.hpp"

#include "gui/common/file_save.hpp"
#include "gui/common/prompts.hpp"

#include <QByteArray>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QWidget>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace quorvane::gui {

namespace {

/// The settings object of the run and how many handles on it are in use.
struct SettingsStore {
    QSettings settings { SETTINGS_ORGANIZATION, SETTINGS_APPLICATION };
    int in_use = 0;
};

struct SharedSettings {
    std::shared_ptr<SettingsStore> store;
    bool warned = false; ///< a failure has been shown in this run
};

SharedSettings& shared_settings()
{
    // Never destroyed: a handle may go after the static objects of Qt that
    // the settings object needs are gone; every handle writes what it changed.
    static auto* s = new SharedSettings;
    return *s;
}

/// Why the settings file cannot be written: QSettings gives only its status,
/// so the file, or the first folder above it that exists, is asked.
QString settings_failure_reason(const QSettings& s)
{
    if (s.status() == QSettings::FormatError)
        return QStringLiteral("the file is not a settings file");
    QString path = s.fileName();
    for (int depth = 0; depth < 64 && !path.isEmpty(); ++depth) {
        const QByteArray name = QFile::encodeName(path);
        if (::faccessat(AT_FDCWD, name.constData(), F_OK, AT_EACCESS) == 0) {
            if (::faccessat(AT_FDCWD, name.constData(), W_OK, AT_EACCESS) != 0)
                return system_error_text(errno);
        } else if (errno != ENOENT) {
            return system_error_text(errno);
        }
        const QString up = QFileInfo(path).absolutePath();
        if (up == path)
            break;
        path = up;
    }
    return QStringLiteral("the settings store reported an access error");
}

/// Writes what changed and warns once per run when that failed.
void write_settings(SettingsStore& store)
{
    store.settings.sync();
    SharedSettings& shared = shared_settings();
    if (store.settings.status() == QSettings::NoError || shared.warned || store.settings.fileName().isEmpty())
        return;
    shared.warned = true;
    try {
        prompts().warning(nullptr, QStringLiteral("Settings not saved"),
            QStringLiteral("Could not save the settings to %1: %2.\n\nForm defaults, window positions "
                           "and recent files are not kept after this run.")
                .arg(store.settings.fileName(), settings_failure_reason(store.settings)));
    } catch (...) {
        // A handle goes in destructors too: the warning never throws out of it.
    }
}

} // namespace

std::shared_ptr<QSettings> app_settings()
{
    SharedSettings& shared = shared_settings();
    if (!shared.store)
        shared.store = std::make_shared<SettingsStore>();
    std::shared_ptr<SettingsStore> store = shared.store;
    ++store->in_use;
    return std::shared_ptr<QSettings>(&store->settings, [store](QSettings*) {
        if (--store->in_use == 0)
            write_settings(*store);
    });
}

void set_settings_folder(const QString& folder)
{
    SharedSettings& shared = shared_settings();
    if (shared.store && shared.store->in_use == 0)
        shared.store->settings.sync();
    shared.store.reset();
    shared.warned = false;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder);
}

bool point_is_visible(const QPoint& p)
{
    for (const QScreen* s : QGuiApplication::screens()) {
        if (s && s->availableGeometry().contains(p))
            return true;
    }
    return false;
}

bool _geometry_is_visible(const QWidget* w)
{
    return point_is_visible(w->frameGeometry().center());
}

bool restore_geometry(QWidget* w, const QString& key)
{
    if (!w || key.isEmpty())
        return false;
    const QVariant v = app_settings()->value(key);
    if (!v.isValid())
        return false;
    // Only a byte array can be a saved geometry; a number or text stored
    // under the key (a hand-edited or foreign store) is refused, not coerced.
    if (v.typeId() != QMetaType::QByteArray)
        return false;
    if (!w->restoreGeometry(v.toByteArray()))
        return false;
    if (!_geometry_is_visible(w)) {
        if (const QScreen* primary = QGuiApplication::primaryScreen())
            w->move(primary->availableGeometry().center() - w->rect().center());
    }
    return true;
}

void save_geometry(QWidget* w, const QString& key)
{
    app_settings()->setValue(key, w->saveGeometry());
}

std::optional<QRect> frame_beside(
    const QRect& main_frame, const QSize& frame_size, const QSize& min_frame_size, const QRect& available)
{
    if (!available.isValid() || frame_size.isEmpty())
        return std::nullopt;
    const int right_room = available.right() - main_frame.right();
    const int left_room = main_frame.left() - available.left();
    int width = frame_size.width();
    bool right = right_room >= width;
    if (!right && left_room < width) {
        right = right_room >= left_room;
        width = right ? right_room : left_room;
        if (width < std::max(1, min_frame_size.width()))
            return std::nullopt;
    }
    const int height = std::min(frame_size.height(), available.height());
    const int x = right ? main_frame.right() + 1 : main_frame.left() - width;
    const int y = std::clamp(main_frame.top(), available.top(), available.bottom() + 1 - height);
    return QRect(x, y, width, height);
}

namespace {

/// The top-left corner for the frame `r` beside `main`: where another window
/// of `main` that is open already stands at the same corner (result windows
/// opened one after another), one title bar further down and right, so that
/// each window's title stays in view; not past the screen's available area.
QPoint cascade_past_open_windows(const QRect& r, const QWidget* w, const QWidget* main, const QRect& avail)
{
    const int step = std::max(24, main->geometry().top() - main->frameGeometry().top());
    const QList<QWidget*> windows = main->findChildren<QWidget*>();
    const auto taken = [&](const QPoint& at) {
        for (const QWidget* o : windows)
            if (o != w && o->isWindow() && o->isVisible() && o->frameGeometry().topLeft() == at)
                return true;
        return false;
    };
    QPoint at = r.topLeft();
    for (int tries = 0; tries < 16 && taken(at); ++tries) {
        const QPoint next = at + QPoint(step, step);
        if (!avail.contains(QRect(next, r.size())))
            break;
        at = next;
    }
    return at;
}

} // namespace

bool place_beside(QWidget* w, const QWidget* main)
{
    if (!w || !main || !w->isWindow())
        return false;
    const QScreen* screen = main->screen();
    if (!screen)
        return false;
    const QRect main_frame = main->frameGeometry();
    const QRect main_inner = main->geometry();
    const QMargins frame(main_inner.left() - main_frame.left(), main_inner.top() - main_frame.top(),
        main_frame.right() - main_inner.right(), main_frame.bottom() - main_inner.bottom());
    const QSize extra(frame.left() + frame.right(), frame.top() + frame.bottom());
    const QSize min_size = w->minimumSizeHint().expandedTo(w->minimumSize()).expandedTo(QSize(0, 0));
    const QRect avail = screen->availableGeometry();
    const std::optional<QRect> r = frame_beside(main_frame, w->size() + extra, min_size + extra, avail);
    if (!r)
        return false;
    w->resize(r->size() - extra);
    w->move(cascade_past_open_windows(*r, w, main, avail));
    return true;
}

namespace {

/// Saves the host's geometry when it closes: on its close event, and when
/// a dialog hides itself on accept/reject (which sends no close event).
class GeometryWatcher final : public QObject {
public:
    GeometryWatcher(QWidget* host, PersistentGeometryMixin* mixin)
        : QObject(host)
        , mixin_(mixin)
    {
        host->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* e) override
    {
        auto* host = static_cast<QWidget*>(parent());
        // Before the host's own show handling (a dialog centres itself over
        // its parent there unless it has been placed).
        if (watched == host && e->type() == QEvent::Show && !e->spontaneous() && !shown_) {
            shown_ = true;
            mixin_->_place_on_first_show();
        }
        if (watched == host) {
            const bool closing = e->type() == QEvent::Close
                || (e->type() == QEvent::Hide && !e->spontaneous() && host->isWindow());
            if (closing)
                mixin_->save_persistent_geometry();
        }
        return false;
    }

private:
    PersistentGeometryMixin* mixin_;
    bool shown_ = false;
};

} // namespace

PersistentGeometryMixin::PersistentGeometryMixin(QWidget* host)
    : host_(host)
    , watcher_(new GeometryWatcher(host, this))
{
}

PersistentGeometryMixin::~PersistentGeometryMixin()
{
    // The host's QWidget part still exists (it is destroyed after this base);
    // remove the watcher so it never reaches a destroyed mixin.
    delete watcher_.data();
}

bool PersistentGeometryMixin::restore_persistent_geometry()
{
    if (geometry_settings_key.isEmpty())
        return false;
    const bool applied = restore_geometry(host_, geometry_settings_key);
    restored_ = restored_ || applied;
    return applied;
}

void PersistentGeometryMixin::save_persistent_geometry()
{
    if (geometry_settings_key.isEmpty())
        return;
    save_geometry(host_, geometry_settings_key);
}

void PersistentGeometryMixin::_place_on_first_show()
{
    if (restored_ || host_->testAttribute(Qt::WA_Moved) || !host_->isWindow())
        return;
    const QWidget* parent = host_->parentWidget();
    if (!parent || !parent->window()->isVisible())
        return;
    place_beside(host_, parent->window());
}

} // namespace quorvane::gui
