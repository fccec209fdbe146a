// SPDX-License-Identifier: MIT
#include "gui/common/window_state.hpp"

#include <QByteArray>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QWidget>

namespace quorvane::gui {

std::unique_ptr<QSettings> app_settings()
{
    return std::make_unique<QSettings>(SETTINGS_ORGANIZATION, SETTINGS_APPLICATION);
}

void set_settings_folder(const QString& folder)
{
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
    return restore_geometry(host_, geometry_settings_key);
}

void PersistentGeometryMixin::save_persistent_geometry()
{
    if (geometry_settings_key.isEmpty())
        return;
    save_geometry(host_, geometry_settings_key);
}

} // namespace quorvane::gui
