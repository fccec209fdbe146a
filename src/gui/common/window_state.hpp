// SPDX-License-Identifier: MIT
// The per-user settings store and persistent window geometry.
//
//   auto s = app_settings();                      // the one QSettings, org/app "Quorvane"
//   s->setValue("recent_structure_files", list);  // on disk once the last handle goes
//
//   point_is_visible(pos)                         // on some screen's available area?
//   restore_geometry(widget, "plot_geometry")     // true when saved bytes were applied
//   save_geometry(widget, "plot_geometry")
//   place_beside(result_window, main_window)      // open next to it, not over it
//   fit_to_screen(result_window, main_window)     // never larger than the screen
//   fit_on_first_show(tool_window)                // the same when it is first shown
//
// A result window derives from PersistentGeometryMixin beside its Qt base
// (the Qt class first), sets the key, builds its widgets and restores:
//
//   class PlotDialog : public QDialog, public PersistentGeometryMixin {
//   public:
//       explicit PlotDialog(QWidget* parent)
//           : QDialog(parent), PersistentGeometryMixin(this)
//       {
//           geometry_settings_key = "plot_geometry";
//           ... build ...
//           if (!restore_persistent_geometry())
//               resize(1200, 750);
//       }
//   };
//
// The mixin keeps what the user last gave a window of its kind: a window
// that the user moved or resized stores its geometry when it closes (a close
// event, or a dialog finished through accept/reject/Escape, which hides it
// without a close event), unless the user has moved or resized another
// window of the same key since; a window merely opened and closed where the
// program placed it stores nothing. The program's own moves (setGeometry,
// move, resize) and the window manager's placement of a window it maps, or
// its answer to the program's request, are not the user's: a change counts
// once the window has been shown and drawn and 0.5 s have passed since the
// show or the program's last change. The host keeps its own closeEvent free
// for its own use.
// On its first show a window is made to fit the screen (fit_to_screen). One
// that restored nothing and was not placed by its host opens beside the
// window it belongs to (its parent's window) when the screen has room there
// (place_beside), else centred over it; either way clear of the windows of
// that window already open, so that each title stays in view, and never
// narrowed below its minimum size for that: where a cascade has no room
// left, a new one starts where there is room. A stored geometry serves the
// first window of its kind (its key); one more opened while that is open
// starts there and steps clear the same way.
//
// Tests: set_settings_folder(dir) sends every later app_settings() to a
// store under `dir` (the test helpers also point HOME/XDG_* at a temporary
// folder).
#pragma once

#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class QSettings;
class QWidget;
class QObject;

namespace quorvane::gui {

namespace detail {
class GeometryWatcher;
} // namespace detail

/// Organisation and application name of the settings store.
inline constexpr const char* SETTINGS_ORGANIZATION = "Quorvane";
inline constexpr const char* SETTINGS_APPLICATION = "Quorvane";

/// A handle on the settings store of organisation and application
/// "Quorvane" (native format, user scope). Every handle of a run is on the
/// same settings object, so a key read or written does not read the whole
/// file anew. When the last handle in use goes, what changed is written to
/// the file and the store's status is checked: the first failure of a run
/// (a configuration folder that cannot be written) shows one warning
/// "Settings not saved" naming the file and the reason. Take a handle, use it
/// and let it go; hold one across a group of writes to write the file once.
/// User-interface thread only.
std::shared_ptr<QSettings> app_settings();

/// Sends the user-scope settings store (native and INI formats) into
/// `folder`: later handles are on a new settings object there, which may
/// warn once again. For tests.
void set_settings_folder(const QString& folder);

/// True when the available geometry of at least one screen contains `p`
/// (edges included); false without screens.
bool point_is_visible(const QPoint& p);

/// point_is_visible of the centre of the widget's frame geometry.
bool _geometry_is_visible(const QWidget* w);

/// Restores the geometry saved under `key`. False when nothing is stored, the
/// value is not a geometry or the widget rejects it (the widget is then left
/// alone). On success a window whose frame centre lies on no screen is
/// re-centred on the primary screen's available area; the result stays true.
bool restore_geometry(QWidget* w, const QString& key);

/// Stores the widget's saveGeometry() bytes under `key`.
void save_geometry(QWidget* w, const QString& key);

/// The frame rectangle of a window opening beside the frame `main_frame`
/// within the screen area `available`: its own `frame_size` right of the main
/// window when that fits, else left of it; else on the roomier side narrowed
/// to the room there when that is at least `min_frame_size` wide; else
/// nothing (no room). The top is the main window's, moved so that the window
/// stays on the screen; a window taller than the screen gets its height.
std::optional<QRect> frame_beside(
    const QRect& main_frame, const QSize& frame_size, const QSize& min_frame_size, const QRect& available);

/// The frame rectangle for a window about to open at `frame` where windows
/// are open already whose frames start at `open_corners`: while another
/// corner lies less than `step` pixels away in both directions, one step
/// further down and right. A step that would run past the right or bottom
/// edge of `available` narrows (shortens) the window to the room there while
/// it keeps `min_frame_size`, else moves it back inside; the walk ends after
/// 16 steps or where it cannot move on.
QRect frame_clear_of(const QRect& frame, const std::vector<QPoint>& open_corners, int step,
    const QSize& min_frame_size, const QRect& available);

/// The same with several places a cascade may start, the best first: the
/// first free corner along a cascade that keeps the window's size; where
/// every cascade runs into the screen's edge first, the first free corner
/// along one that narrows the window no further than `min_frame_size`;
/// where none is left, frame_clear_of() of the first start. Empty `starts`
/// give an empty rectangle.
QRect frame_clear_of(const std::vector<QRect>& starts, const std::vector<QPoint>& open_corners, int step,
    const QSize& min_frame_size, const QRect& available);

/// The client size of a window of client size `size` whose frame adds
/// `frame_extra`, bounded so that the frame fits `available`, but never below
/// `minimum` (the window's own minimum size).
QSize size_to_fit(const QSize& size, const QSize& frame_extra, const QSize& minimum, const QRect& available);

/// Moves (and where needed narrows) the top-level widget `w` to
/// frame_beside() of `main` on `main`'s screen; the frame of `w`, not yet
/// known before it is shown, is taken to be `main`'s. Where a window of
/// `main` already open stands at that corner, `w` steps one title bar down
/// and right (frame_clear_of), or, where that cascade has no room left for
/// `w` at its size, starts a new one: beside the other side of `main`,
/// centred over it, at the screen's top-left corner. The client geometry is
/// set, so that a window manager puts the client where it belongs whatever
/// it does with the frame. False, with `w` left alone, when there is no room
/// beside `main`.
bool place_beside(QWidget* w, const QWidget* main);

/// Shrinks the top-level widget `w` where its frame would not fit the
/// available area of its screen (of `main`'s screen when given), down to its
/// minimum size, and moves it back inside that area.
void fit_to_screen(QWidget* w, const QWidget* main = nullptr);

/// Fits the top-level widget `w` to the screen of its parent's window
/// (fit_to_screen) when it is first shown, before a dialog centres itself
/// over its parent: for a window that keeps no geometry of its own.
void fit_on_first_show(QWidget* w);

/// save_user_geometry() of every window of `main` (its descendants that are
/// windows) that keeps its geometry, shown or hidden: for the main window's
/// close, as its windows go with it without a close of their own.
void save_user_geometry_of_windows(const QWidget* main);

/// Keeps the minimum height of the top-level `window` (laid out by its
/// layout) at what the layout needs at the window's minimum width, with
/// every word-wrapped label at its height for its width (a layout asks a
/// wrapped label for one line only, so it was cut, or the widgets around it
/// were pushed over each other); again whenever the layout changes.
void hold_wrapped_texts(QWidget* window);

/// Base of every window that keeps its geometry. Not a QObject; construct it
/// with the host widget (the host's Qt base comes first among its bases).
class PersistentGeometryMixin {
public:
    /// Settings key of the window's geometry; empty switches the mixin off.
    QString geometry_settings_key {};

    /// False when the key is empty (nothing read), else restore_geometry().
    bool restore_persistent_geometry();
    /// True once restore_persistent_geometry() has applied a stored geometry.
    bool geometry_restored() const { return restored_; }
    /// Saves under the key; nothing when the key is empty.
    void save_persistent_geometry();
    /// True once the user has moved or resized the window (through the
    /// window system, after it was placed on being shown).
    bool placed_by_user() const;
    /// placed_by_user(), and no other window of its kind (key) has been
    /// moved or resized by the user since.
    bool placed_by_user_last() const;
    /// Saves under the key when placed_by_user_last(), else nothing: what
    /// the window stores when it closes, so that a window merely opened and
    /// closed where the program put it leaves the stored place alone.
    void save_user_geometry();
    /// Shown, drawn and past the window manager's placement: a move or
    /// resize that the window system reports from now on is the user's.
    bool placement_settled() const;
    /// Run by the mixin on the host's first show: fit_to_screen(), then, unless
    /// a geometry was restored or the host has positioned the window itself,
    /// place_beside() the parent's window or, without room there, centred
    /// over it and clear of its open windows. A restored window opened while
    /// another of its kind (the same key) is open steps clear of the open
    /// windows from its restored place.
    void _place_on_first_show();

    PersistentGeometryMixin(const PersistentGeometryMixin&) = delete;
    PersistentGeometryMixin& operator=(const PersistentGeometryMixin&) = delete;

protected:
    explicit PersistentGeometryMixin(QWidget* host);
    ~PersistentGeometryMixin();

private:
    QWidget* host_;
    /// Event filter on the host: places it on its first show, notes the
    /// user's moves and resizes, saves on close.
    QPointer<detail::GeometryWatcher> watcher_;
    bool restored_ = false;
};

} // namespace quorvane::gui
