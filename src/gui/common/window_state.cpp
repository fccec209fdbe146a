// SPDX-License-Identifier: MIT
#include "gui/common/window_state.hpp"

#include "gui/common/file_save.hpp"
#include "gui/common/prompts.hpp"

#include <QApplication>
#include <QByteArray>
#include <QDeadlineTimer>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QSettings>
#include <QWidget>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <map>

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

/// How a cascade may treat a window that a step takes past the screen's
/// right or bottom edge.
enum class AtTheEdge {
    stop, ///< the cascade ends there: the window keeps its size
    narrow, ///< narrowed (shortened) to the room while it keeps its minimum, else the cascade ends
    narrow_or_move_inside, ///< as narrow, else moved back inside, and on down the edge
};

/// The first corner along the cascade from `frame` that no open window
/// takes, or nothing where the cascade ends first. With
/// narrow_or_move_inside the walk gives where it ended (after 16 steps or
/// where it could not move on), taken or not.
std::optional<QRect> cascade(const QRect& frame, const std::vector<QPoint>& open_corners, int step,
    const QSize& min_frame_size, const QRect& available, AtTheEdge at_edge)
{
    const auto taken = [&](const QPoint& at) {
        return std::any_of(open_corners.begin(), open_corners.end(), [&](const QPoint& o) {
            return std::abs(o.x() - at.x()) < step && std::abs(o.y() - at.y()) < step;
        });
    };
    const bool may_narrow = at_edge != AtTheEdge::stop;
    const bool may_move_inside = at_edge == AtTheEdge::narrow_or_move_inside;
    QRect r = frame;
    for (int tries = 0; taken(r.topLeft()); ++tries) {
        if (tries == 16)
            return may_move_inside ? std::optional(r) : std::nullopt;
        QRect next = r.translated(step, step);
        if (available.isValid() && next.right() > available.right()) {
            const int room = available.right() + 1 - next.left();
            if (may_narrow && room >= std::max(1, min_frame_size.width()))
                next.setWidth(room);
            else if (may_move_inside)
                next.moveRight(available.right());
            else
                return std::nullopt;
        }
        if (available.isValid() && next.bottom() > available.bottom()) {
            const int room = available.bottom() + 1 - next.top();
            if (may_narrow && room >= std::max(1, min_frame_size.height()))
                next.setHeight(room);
            else if (may_move_inside)
                next.moveBottom(available.bottom());
            else
                return std::nullopt;
        }
        if (next.topLeft() == r.topLeft())
            return may_move_inside ? std::optional(r) : std::nullopt;
        r = next;
    }
    return r;
}

} // namespace

QRect frame_clear_of(const QRect& frame, const std::vector<QPoint>& open_corners, int step,
    const QSize& min_frame_size, const QRect& available)
{
    return frame_clear_of(std::vector<QRect> { frame }, open_corners, step, min_frame_size, available);
}

QRect frame_clear_of(const std::vector<QRect>& starts, const std::vector<QPoint>& open_corners, int step,
    const QSize& min_frame_size, const QRect& available)
{
    if (starts.empty())
        return {};
    step = std::max(1, step);
    for (const AtTheEdge at_edge : { AtTheEdge::stop, AtTheEdge::narrow })
        for (const QRect& start : starts)
            if (const std::optional<QRect> r =
                    cascade(start, open_corners, step, min_frame_size, available, at_edge))
                return *r;
    return *cascade(
        starts.front(), open_corners, step, min_frame_size, available, AtTheEdge::narrow_or_move_inside);
}

QSize size_to_fit(const QSize& size, const QSize& frame_extra, const QSize& minimum, const QRect& available)
{
    if (!available.isValid())
        return size;
    const QSize room = available.size() - frame_extra;
    return size.boundedTo(room).expandedTo(minimum).expandedTo(QSize(1, 1));
}

namespace {

/// The frame a window manager puts around `main` (none offscreen), taken
/// for a window of `main` that has not been shown yet.
QMargins frame_margins_of(const QWidget* main)
{
    const QRect outer = main->frameGeometry();
    const QRect inner = main->geometry();
    return { inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
        outer.bottom() - inner.bottom() };
}

QSize extra_of(const QMargins& m)
{
    return { m.left() + m.right(), m.top() + m.bottom() };
}

QSize minimum_of(const QWidget* w)
{
    return w->minimumSizeHint().expandedTo(w->minimumSize()).expandedTo(QSize(0, 0));
}

/// One title bar: the step between windows opened one after another.
int title_step(const QMargins& frame)
{
    return std::max(24, frame.top());
}

/// Where the frames of the other open windows of `main` start. A window
/// shown a moment ago may not have been framed by the window manager yet,
/// so each corner is its client position less `main`'s frame, which holds
/// before and after.
std::vector<QPoint> open_window_corners(const QWidget* w, const QWidget* main, const QMargins& frame)
{
    std::vector<QPoint> corners;
    for (const QWidget* o : main->findChildren<QWidget*>())
        if (o != w && o->isWindow() && o->isVisible())
            corners.push_back(o->geometry().topLeft() - QPoint(frame.left(), frame.top()));
    return corners;
}

/// Sets the frame rectangle `frame` of `w` through its client geometry.
void set_frame_rect(QWidget* w, const QRect& frame, const QMargins& m)
{
    w->setGeometry(frame.marginsRemoved(m));
}

/// `r` moved back inside `area`, the top-left corner first where it cannot all fit.
QRect moved_inside(QRect r, const QRect& area)
{
    r.moveLeft(std::max(area.left(), std::min(r.left(), area.right() + 1 - r.width())));
    r.moveTop(std::max(area.top(), std::min(r.top(), area.bottom() + 1 - r.height())));
    return r;
}

const QScreen* screen_for(const QWidget* w, const QWidget* main)
{
    if (main && main->screen())
        return main->screen();
    return w->screen();
}

} // namespace

namespace {

/// Where the cascades of a window `w` of `main` may start, the best first:
/// beside `main` (frame_beside, then the other side where that has room for
/// `w` at least at its minimum width), centred over `main`, and the top-left
/// corner of the screen. Frames are in `main`'s frame margins `frame`.
std::vector<QRect> cascade_starts(
    const QWidget* w, const QWidget* main, const QMargins& frame, const QRect& avail)
{
    const QSize extra = extra_of(frame);
    const QSize size = w->size() + extra;
    const QSize min_size = minimum_of(w) + extra;
    const QRect main_frame = main->frameGeometry();
    std::vector<QRect> starts;
    if (const std::optional<QRect> beside = frame_beside(main_frame, size, min_size, avail)) {
        starts.push_back(*beside);
        const bool on_the_right = beside->left() > main_frame.right();
        const int room = on_the_right ? main_frame.left() - avail.left() : avail.right() - main_frame.right();
        const int width = std::min(size.width(), room);
        if (width >= std::max(1, min_size.width()))
            starts.emplace_back(on_the_right ? main_frame.left() - width : main_frame.right() + 1,
                beside->top(), width, beside->height());
    }
    QRect centred(QPoint(), size);
    centred.moveCenter(main_frame.center());
    starts.push_back(moved_inside(centred, avail));
    starts.push_back(moved_inside(QRect(avail.topLeft(), size), avail));
    return starts;
}

/// Sets `w` to the first free corner of the cascades from `starts` clear of
/// the open windows of `main`.
void place_clear_of_open_windows(QWidget* w, const QWidget* main, const std::vector<QRect>& starts,
    const QMargins& frame, const QRect& avail)
{
    const QRect clear = frame_clear_of(starts, open_window_corners(w, main, frame), title_step(frame),
        minimum_of(w) + extra_of(frame), avail);
    set_frame_rect(w, clear, frame);
}

/// Another window of the same kind as `mixin` (the same geometry key) is open.
bool another_of_kind_is_open(const QWidget* host, const PersistentGeometryMixin& mixin)
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    return std::any_of(windows.begin(), windows.end(), [&](const QWidget* o) {
        const auto* other = dynamic_cast<const PersistentGeometryMixin*>(o);
        return o != host && other && o->isVisible()
            && other->geometry_settings_key == mixin.geometry_settings_key;
    });
}

} // namespace

bool place_beside(QWidget* w, const QWidget* main)
{
    if (!w || !main || !w->isWindow())
        return false;
    const QScreen* screen = main->screen();
    if (!screen)
        return false;
    const QMargins frame = frame_margins_of(main);
    const QSize extra = extra_of(frame);
    const QRect avail = screen->availableGeometry();
    if (!frame_beside(main->frameGeometry(), w->size() + extra, minimum_of(w) + extra, avail))
        return false;
    place_clear_of_open_windows(w, main, cascade_starts(w, main, frame, avail), frame, avail);
    return true;
}

void fit_to_screen(QWidget* w, const QWidget* main)
{
    if (!w || !w->isWindow())
        return;
    const QScreen* screen = screen_for(w, main);
    if (!screen)
        return;
    const QRect avail = screen->availableGeometry();
    // A window already framed knows its own frame; one not shown yet takes
    // that of the window it belongs to.
    QMargins frame = frame_margins_of(w);
    if (frame.isNull() && main)
        frame = frame_margins_of(main);
    const QSize extra = extra_of(frame);
    const QSize size = size_to_fit(w->size(), extra, minimum_of(w), avail);
    QRect outer(w->geometry().topLeft() - QPoint(frame.left(), frame.top()), size + extra);
    if (size == w->size() && avail.contains(outer))
        return;
    outer = moved_inside(outer, avail);
    const bool moved = w->testAttribute(Qt::WA_Moved);
    set_frame_rect(w, outer, frame);
    // Fitting is not placing: a window its host had not placed stays free
    // to be placed.
    w->setAttribute(Qt::WA_Moved, moved);
}

namespace {

/// The minimum height of a top-level window with word-wrapped labels.
class WrappedTextHolder final : public QObject {
public:
    explicit WrappedTextHolder(QWidget* window)
        : QObject(window)
    {
        window->installEventFilter(this);
        hold();
    }

    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (watched == parent() && e->type() == QEvent::LayoutRequest)
            hold();
        return false;
    }

private:
    void hold()
    {
        auto* window = static_cast<QWidget*>(parent());
        QLayout* layout = window->layout();
        if (!layout)
            return;
        layout->activate(); // the minimum width from the layout
        const int width = std::max(window->minimumWidth(), layout->totalMinimumSize().width());
        const int height =
            std::max(layout->totalMinimumHeightForWidth(width), layout->totalMinimumSize().height());
        if (height != window->minimumHeight())
            window->setMinimumHeight(height);
    }
};

} // namespace

void hold_wrapped_texts(QWidget* window)
{
    if (window && window->isWindow())
        new WrappedTextHolder(window);
}

namespace {

/// Fits its host to the screen once, on the host's first show.
class FirstShowFitter final : public QObject {
public:
    explicit FirstShowFitter(QWidget* host)
        : QObject(host)
    {
        host->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* e) override
    {
        auto* host = static_cast<QWidget*>(parent());
        if (watched == host && e->type() == QEvent::Show && !e->spontaneous()) {
            host->removeEventFilter(this);
            fit_to_screen(host, host->parentWidget() ? host->parentWidget()->window() : nullptr);
            deleteLater();
        }
        return false;
    }
};

} // namespace

void fit_on_first_show(QWidget* w)
{
    if (w)
        new FirstShowFitter(w);
}

namespace {

/// How long after a window is shown, or after the program moved or resized
/// it, a change of its geometry that the window system reports is still
/// taken for the window manager's placement: a window manager frames and
/// places a window as it maps it and answers a request at once, while no
/// hand grabs a window that quickly (and a drag goes on past it).
constexpr int PLACEMENT_SETTLE_MS = 500;

/// The latest change the user made to a window of each geometry key in this
/// run, by a count that grows with every such change.
std::map<QString, std::uint64_t>& latest_user_change()
{
    static auto* latest = new std::map<QString, std::uint64_t>;
    return *latest;
}

std::uint64_t next_user_change()
{
    static std::uint64_t count = 0;
    return ++count;
}

} // namespace

namespace detail {

/// Places the host on its first show, tells the user's moves and resizes
/// from those of the program and the window manager, and stores the
/// geometry when the host closes: on its close event, and when a dialog
/// hides itself on accept/reject (which sends no close event).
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
        if (watched != host)
            return false;
        switch (e->type()) {
        case QEvent::Show:
            // Before the host's own show handling (a dialog centres itself
            // over its parent there unless it has been placed).
            if (!e->spontaneous()) {
                if (!shown_) {
                    shown_ = true;
                    mixin_->_place_on_first_show();
                }
                painted_ = false;
                settling_.setRemainingTime(PLACEMENT_SETTLE_MS);
            }
            break;
        case QEvent::Paint:
            painted_ = true;
            break;
        case QEvent::Move:
        case QEvent::Resize:
            note_geometry_change(host, e->spontaneous());
            break;
        case QEvent::Close:
            mixin_->save_user_geometry();
            break;
        case QEvent::Hide:
            if (!e->spontaneous() && host->isWindow())
                mixin_->save_user_geometry();
            break;
        default:
            break;
        }
        return false;
    }

    /// Shown, drawn and past the window manager's placement.
    bool settled(const QWidget* host) const
    {
        return host->isVisible() && painted_ && settling_.hasExpired();
    }

    /// The count of the user's last change of this window; 0: none yet.
    std::uint64_t user_change = 0;

private:
    void note_geometry_change(const QWidget* host, bool from_window_system)
    {
        if (!host->isVisible() || !host->isWindow())
            return;
        if (!from_window_system) {
            // The program's own move or resize (Qt reports it at once, not
            // spontaneously); the window manager's answer is still to come.
            settling_.setRemainingTime(PLACEMENT_SETTLE_MS);
            return;
        }
        if (!settled(host))
            return; // the window manager placing the window it maps
        user_change = next_user_change();
        latest_user_change()[mixin_->geometry_settings_key] = user_change;
    }

    PersistentGeometryMixin* mixin_;
    bool shown_ = false;
    bool painted_ = false;
    QDeadlineTimer settling_ { 0 };
};

} // namespace detail

PersistentGeometryMixin::PersistentGeometryMixin(QWidget* host)
    : host_(host)
    , watcher_(new detail::GeometryWatcher(host, this))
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

bool PersistentGeometryMixin::placed_by_user() const
{
    return watcher_ && watcher_->user_change != 0;
}

bool PersistentGeometryMixin::placed_by_user_last() const
{
    if (!placed_by_user())
        return false;
    const auto& latest = latest_user_change();
    const auto it = latest.find(geometry_settings_key);
    return it != latest.end() && it->second == watcher_->user_change;
}

bool PersistentGeometryMixin::placement_settled() const
{
    return watcher_ && watcher_->settled(host_);
}

void PersistentGeometryMixin::save_user_geometry()
{
    if (placed_by_user_last())
        save_persistent_geometry();
}

void save_user_geometry_of_windows(const QWidget* main)
{
    if (!main)
        return;
    const auto settings = app_settings(); // the file is written once, when it goes
    for (QWidget* o : main->findChildren<QWidget*>())
        if (auto* mixin = dynamic_cast<PersistentGeometryMixin*>(o); mixin && o->isWindow())
            mixin->save_user_geometry();
}

void PersistentGeometryMixin::_place_on_first_show()
{
    if (!host_->isWindow())
        return;
    const QWidget* parent = host_->parentWidget() ? host_->parentWidget()->window() : nullptr;
    fit_to_screen(host_, parent);
    // A remembered geometry serves the first window of its kind; a further
    // one opened while that is open starts there and steps clear of it.
    const bool later_of_kind = restored_ && another_of_kind_is_open(host_, *this);
    if (restored_ && !later_of_kind)
        return;
    if (!restored_ && host_->testAttribute(Qt::WA_Moved))
        return;
    if (!parent || !parent->isVisible())
        return;
    const QScreen* screen = parent->screen();
    if (!screen)
        return;
    const QRect avail = screen->availableGeometry();
    const QMargins frame = frame_margins_of(parent);
    std::vector<QRect> starts;
    if (later_of_kind) {
        // Its frame is not known before the window manager has framed it:
        // that of the parent around the client geometry restored.
        starts.emplace_back(
            host_->geometry().topLeft() - QPoint(frame.left(), frame.top()), host_->size() + extra_of(frame));
    }
    // Beside the parent when the screen has room there, else centred over it
    // (as a dialog opens by itself); new cascades start where there is room.
    const std::vector<QRect> more = cascade_starts(host_, parent, frame, avail);
    starts.insert(starts.end(), more.begin(), more.end());
    place_clear_of_open_windows(host_, parent, starts, frame, avail);
}

} // namespace quorvane::gui
